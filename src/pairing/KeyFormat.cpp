#include "pairing/KeyFormat.h"

#include "pairing/NetworkText.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>

namespace {
const QStringList kKeyTypes = {QStringLiteral("ssh-ed25519"), QStringLiteral("ssh-rsa")};

bool isBase64Character(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/' || c == u'=';
}

// The blob opens with its type as an SSH string: a 32-bit big-endian
// length, then the name.
bool blobNamesType(const QByteArray& blob, const QByteArray& type) {
    if (blob.size() < 4 + type.size())
        return false;
    const auto byte = [&blob](int i) { return quint32(quint8(blob[i])); };
    const quint32 length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    return length == quint32(type.size()) && blob.mid(4, type.size()) == type;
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
    if (!decoded || !blobNamesType(decoded.decoded, type.toLatin1()))
        return false;
    const QStringView comment = QStringView(key).sliced(dataEnd);
    return std::none_of(comment.begin(), comment.end(), isControlCharacter);
}
