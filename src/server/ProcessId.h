#pragma once

#include <QStringView>

#include <optional>

// A process id from text: surrounding white space is ignored, then an
// optional sign and ASCII digits only, within a signed 32-bit range.
// Zero and negative values are refused too: kill() would read them as a
// process group or as "every process".
std::optional<qint32> parseProcessId(QStringView text);
