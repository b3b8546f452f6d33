#include "server/PairingToken.h"

#include <QRandomGenerator>

#include <limits>

QString generatePairingToken(const std::function<quint32()>& draw) {
    // Values at or above the last whole multiple of ten would make the low
    // digits more likely; draw again instead.
    constexpr quint32 kUnbiasedLimit = std::numeric_limits<quint32>::max() / 10 * 10;
    static constexpr char16_t kDigits[] = u"0123456789";
    QString token;
    token.reserve(6);
    while (token.size() < 6) {
        const quint32 value = draw();
        if (value >= kUnbiasedLimit)
            continue;
        token.append(QChar(kDigits[value % 10]));
    }
    return token;
}

QString generatePairingToken() {
    // QRandomGenerator::system() reads the kernel's CSPRNG (getrandom).
    return generatePairingToken([] { return QRandomGenerator::system()->generate(); });
}
