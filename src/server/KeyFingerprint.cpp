#include "server/KeyFingerprint.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace {
constexpr qsizetype kShownHead = 8;
constexpr qsizetype kShownTail = 6;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Skips the options field of an authorized_keys line: up to the first
// blank outside double quotes.
qsizetype skipOptions(const QByteArray& line, qsizetype at) {
    bool quoted = false;
    for (; at < line.size(); ++at) {
        const char c = line.at(at);
        if (c == '\\' && quoted && at + 1 < line.size()) {
            ++at;
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && isBlank(c))
            break;
    }
    return at;
}

qsizetype skipBlanks(const QByteArray& line, qsizetype at) {
    while (at < line.size() && isBlank(line.at(at)))
        ++at;
    return at;
}

QByteArray wordAt(const QByteArray& line, qsizetype at) {
    qsizetype end = at;
    while (end < line.size() && !isBlank(line.at(end)))
        ++end;
    return line.mid(at, end - at);
}

// The key type that the blob itself names, as its first length-prefixed string.
std::optional<QByteArray> blobType(const QByteArray& blob) {
    if (blob.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(blob.constData());
    if (length == 0 || length > quint32(blob.size() - 4))
        return std::nullopt;
    return blob.mid(4, qsizetype(length));
}

std::optional<KeyIdentity> identityOf(const QByteArray& type, const QByteArray& encoded) {
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    if (blobType(decoded.decoded) != type)
        return std::nullopt;
    const QByteArray digest = QCryptographicHash::hash(decoded.decoded, QCryptographicHash::Sha256);
    return KeyIdentity{QString::fromLatin1(type),
                       QStringLiteral("SHA256:") +
                           QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals))};
}
} // namespace

std::optional<KeyIdentity> keyIdentity(const QByteArray& keyLine) {
    QByteArray line = keyLine;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    qsizetype at = skipBlanks(line, 0);
    if (at >= line.size() || line.at(at) == '#')
        return std::nullopt;
    // A line starts with the key type, or with options and then the type.
    const QByteArray first = wordAt(line, at);
    const qsizetype afterFirst = skipBlanks(line, at + first.size());
    if (std::optional<KeyIdentity> identity = identityOf(first, wordAt(line, afterFirst)))
        return identity;
    at = skipBlanks(line, skipOptions(line, at));
    const QByteArray type = wordAt(line, at);
    return identityOf(type, wordAt(line, skipBlanks(line, at + type.size())));
}

QString shortFingerprint(const QString& fingerprint) {
    const QString prefix = QStringLiteral("SHA256:");
    if (!fingerprint.startsWith(prefix))
        return fingerprint;
    const QString digest = fingerprint.sliced(prefix.size());
    if (digest.size() <= kShownHead + kShownTail + 1)
        return fingerprint;
    return prefix + digest.left(kShownHead) + QChar(0x2026) + digest.right(kShownTail);
}
