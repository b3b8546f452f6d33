#pragma once

#include <QString>

// The system's own name for itself: PRETTY_NAME of os-release(5), for
// example "Debian GNU/Linux 12 (bookworm)".
// From the text of an os-release file; empty when it names none.
QString prettyNameFromOsRelease(const QString& text);
// From /etc/os-release, else /usr/lib/os-release; "Linux" when neither
// names the system.
QString operatingSystemPrettyName();
