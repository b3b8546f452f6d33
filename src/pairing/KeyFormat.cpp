#include "pairing/KeyFormat.h"

#include "pairing/NetworkText.h"
#include "pairing/SshWireReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace {
const QStringList kKeyTypes = {QStringLiteral("ssh-ed25519"), QStringLiteral("ssh-rsa")};
constexpr qsizetype kEd25519KeyBytes = 32;
// OpenSSH refuses shorter RSA moduli, and longer ones than the maximum.
constexpr qsizetype kRsaMinimumBits = 1024;
constexpr qsizetype kRsaMaximumBits = 16384;

bool isBase64Character(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/' || c == u'=';
}

// An mpint that is positive and in its shortest form, as sshd requires;
// its size in bits, or nothing.
std::optional<qsizetype> positiveMpintBits(QByteArrayView value) {
    if (value.isEmpty() || (quint8(value[0]) & 0x80) != 0)
        return std::nullopt;
    if (quint8(value[0]) == 0) {
        // A leading zero only where the next byte would read as negative.
        if (value.size() < 2 || (quint8(value[1]) & 0x80) == 0)
            return std::nullopt;
        value = value.sliced(1);
    }
    qsizetype bits = (value.size() - 1) * 8;
    for (quint8 top = quint8(value[0]); top != 0; top >>= 1)
        ++bits;
    return bits;
}

bool isKeyBlob(const QByteArray& blob, const QByteArray& type) {
    SshWireReader reader(blob);
    if (reader.string() != QByteArrayView(type))
        return false;
    if (type == "ssh-ed25519") {
        const std::optional<QByteArrayView> key = reader.string();
        return key && key->size() == kEd25519KeyBytes && reader.atEnd();
    }
    const std::optional<QByteArrayView> exponent = reader.string();
    const std::optional<QByteArrayView> modulus = reader.string();
    if (!exponent || !modulus || !reader.atEnd() || !positiveMpintBits(*exponent))
        return false;
    const std::optional<qsizetype> modulusBits = positiveMpintBits(*modulus);
    return modulusBits && *modulusBits >= kRsaMinimumBits && *modulusBits <= kRsaMaximumBits;
}
} // namespace

bool isOpenSshPublicKey(const QString& key) {
    const qsizetype typeEnd = key.indexOf(u' ');
    if (typeEnd < 0)
        return false;
    const QString type = key.left(typeEnd);
    if (!kKeyTypes.contains(type))
        return false;
    const qsizetype dataStart = typeEnd + 1;
    qsizetype dataEnd = key.indexOf(u' ', dataStart);
    if (dataEnd < 0)
        dataEnd = key.size();
    const QStringView data = QStringView(key).sliced(dataStart, dataEnd - dataStart);
    if (data.isEmpty() || data.size() % 4 != 0 ||
        !std::all_of(data.begin(), data.end(), isBase64Character))
        return false;
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        data.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !isKeyBlob(decoded.decoded, type.toLatin1()))
        return false;
    const QStringView comment = QStringView(key).sliced(dataEnd);
    return std::none_of(comment.begin(), comment.end(), isControlCharacter);
}
