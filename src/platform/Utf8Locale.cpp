#include "platform/Utf8Locale.h"

#include <QtGlobal>

#include <clocale>
#include <langinfo.h>
#include <locale.h>

namespace Utf8Locale {

QByteArrayList candidatesFor(const QByteArray& locale) {
    QByteArray base = locale;
    // "de_DE.ISO-8859-1", "de_DE@euro": the language and country alone.
    if (const qsizetype at = base.indexOf('@'); at >= 0)
        base.truncate(at);
    if (const qsizetype dot = base.indexOf('.'); dot >= 0)
        base.truncate(dot);
    QByteArrayList candidates;
    if (!base.isEmpty() && base != "C" && base != "POSIX")
        candidates += base + ".UTF-8";
    candidates += QByteArrayLiteral("C.UTF-8");
    return candidates;
}

bool isUtf8(const QByteArray& codeset) {
    const QByteArray name = codeset.toLower();
    return name == "utf-8" || name == "utf8";
}

void useForCharacters() {
    const char* const current = std::setlocale(LC_CTYPE, "");
    if (current == nullptr || isUtf8(nl_langinfo(CODESET)))
        return;
    for (const QByteArray& candidate : candidatesFor(current)) {
        // Only one this system has: a missing one changes nothing.
        if (locale_t probe = newlocale(LC_CTYPE_MASK, candidate.constData(), locale_t(nullptr))) {
            freelocale(probe);
            qputenv(qEnvironmentVariableIsEmpty("LC_ALL") ? "LC_CTYPE" : "LC_ALL", candidate);
            std::setlocale(LC_CTYPE, "");
            return;
        }
    }
}

} // namespace Utf8Locale
