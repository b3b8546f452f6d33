/*
 * Turns the reason a pairing session ended into a sentence to show, and into a name and back. The
 * names are the enumerators' own spellings, taken from Qt's meta-object data, so renaming an
 * enumerator changes the text that nameOf writes and reasonNamed accepts.
 */
#pragma once

#include "core/PairingEndReason.h"
#include "core/PairingSession.h"

#include <QMetaEnum>
#include <QString>

#include <optional>

// What a screen that showed the code says when its session ended without a
// phone, and the reason's name where it travels as text.
namespace PairingEndTexts {

inline QString expired() {
    return QStringLiteral("The pairing code expired.");
}
inline QString cancelled() {
    return QStringLiteral("Pairing was stopped in TarvikMac.");
}
// The number comes from the session's own limit, so the sentence follows when that changes.
inline QString tooManyWrongCodes() {
    return QStringLiteral("Pairing stopped after %1 wrong codes.")
        .arg(PairingSession::kMaxWrongPairingCodes);
}
inline QString serverStopped() {
    return QStringLiteral("The server stopped, so pairing stopped.");
}
inline QString paired() {
    return QStringLiteral("A phone has paired.");
}

inline QString textFor(PairingEndReason reason) {
    switch (reason) {
    case PairingEndReason::paired:
        return paired();
    case PairingEndReason::expired:
        return expired();
    case PairingEndReason::cancelled:
        return cancelled();
    case PairingEndReason::tooManyWrongCodes:
        return tooManyWrongCodes();
    case PairingEndReason::serverStopped:
        return serverStopped();
    }
    // Reached only by a value outside the enumerators; with no default above, compilers can warn
    // when a new reason lacks its case.
    return {};
}

// "expired", "tooManyWrongCodes" and so on.
inline QString nameOf(PairingEndReason reason) {
    return QString::fromLatin1(QMetaEnum::fromType<PairingEndReason>().valueToKey(int(reason)));
}
inline std::optional<PairingEndReason> reasonNamed(const QString& name) {
    bool ok = false;
    // Case counts: "expired" is found, "Expired" is not.
    const int value = QMetaEnum::fromType<PairingEndReason>().keyToValue(name.toLatin1(), &ok);
    // An unknown name gives -1, which must not be cast to a reason.
    if (!ok)
        return std::nullopt;
    return PairingEndReason(value);
}

} // namespace PairingEndTexts
