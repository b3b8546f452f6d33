#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Qt works in UTF-8 and switches a locale of another character set over to
// UTF-8 itself, saying so on standard error (Qt 6.8 does in the C locale,
// a fresh system's): the commands' output is read by people and scripts,
// so the switch is made first, quietly, through the environment, which Qt
// reads again when its application object starts.
namespace Utf8Locale {

// The UTF-8 locales to try for a locale of another character set, best
// first: the same language and country in UTF-8, then C.UTF-8.
QByteArrayList candidatesFor(const QByteArray& locale);

// Whether a character set name (nl_langinfo(CODESET)) is UTF-8.
bool isUtf8(const QByteArray& codeset);

// Makes the environment name a UTF-8 character type when it names another
// (LC_ALL when that is set, else LC_CTYPE), with the first candidate this
// system has. Call before the application object exists.
void useForCharacters();

} // namespace Utf8Locale
