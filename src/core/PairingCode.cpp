#include "core/PairingCode.h"

#include <QRandomGenerator>

#include <limits>

QString generatePairingCode(const std::function<quint32()>& draw) {
    // Values at or above the last whole multiple of ten would make the low
    // digits more likely; draw again instead.
    constexpr quint32 kUnbiasedLimit = std::numeric_limits<quint32>::max() / 10 * 10;
    static constexpr char16_t kDigits[] = u"0123456789";
    QString code;
    code.reserve(6);
    while (code.size() < 6) {
        const quint32 value = draw();
        if (value >= kUnbiasedLimit)
            continue;
        code.append(QChar(kDigits[value % 10]));
    }
    return code;
}

QString generatePairingCode() {
    // QRandomGenerator::system() reads the kernel's CSPRNG (getrandom).
    return generatePairingCode([] { return QRandomGenerator::system()->generate(); });
}
