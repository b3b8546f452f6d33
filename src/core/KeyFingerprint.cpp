#include "core/KeyFingerprint.h"

#include "pairing/SshWireReader.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {
constexpr qsizetype kShownHead = 8;
constexpr qsizetype kShownTail = 6;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Skips the options field of an authorized_keys line: up to the first
// blank outside double quotes.
qsizetype skipOptions(QByteArrayView line, qsizetype at) {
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

qsizetype skipBlanks(QByteArrayView line, qsizetype at) {
    while (at < line.size() && isBlank(line.at(at)))
        ++at;
    return at;
}

QByteArrayView wordAt(QByteArrayView line, qsizetype at) {
    qsizetype end = at;
    while (end < line.size() && !isBlank(line.at(end)))
        ++end;
    return line.sliced(at, end - at);
}

// The key type that the blob itself names, as its first field.
std::optional<QByteArrayView> blobType(const QByteArray& blob) {
    const std::optional<QByteArrayView> type = SshWireReader(blob).string();
    if (!type || type->isEmpty())
        return std::nullopt;
    return type;
}

// A list of thousands of keys computes thousands of digests: one hash
// object serves them all.
QByteArrayView sha256(const QByteArray& bytes) {
    thread_local QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.reset();
    hash.addData(bytes);
    return hash.resultView();
}

// The blob of a key of `type` written as `encoded`; nothing when it is not
// base64 of a blob that names that type.
std::optional<QByteArray> blobOf(QByteArrayView type, QByteArrayView encoded) {
    if (type.isEmpty() || encoded.isEmpty())
        return std::nullopt;
    QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        encoded.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    if (blobType(decoded.decoded) != type)
        return std::nullopt;
    return std::move(decoded.decoded);
}

struct KeyBlob {
    QByteArrayView type; // into the line
    QByteArray blob;
};

// A line starts with the key type, or with options and then the type.
std::optional<KeyBlob> keyBlobOf(QByteArrayView keyLine) {
    QByteArrayView line = keyLine;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    qsizetype at = skipBlanks(line, 0);
    if (at >= line.size() || line.at(at) == '#')
        return std::nullopt;
    const QByteArrayView first = wordAt(line, at);
    const qsizetype afterFirst = skipBlanks(line, at + first.size());
    if (std::optional<QByteArray> blob = blobOf(first, wordAt(line, afterFirst)))
        return KeyBlob{first, std::move(*blob)};
    at = skipBlanks(line, skipOptions(line, at));
    const QByteArrayView type = wordAt(line, at);
    if (std::optional<QByteArray> blob =
            blobOf(type, wordAt(line, skipBlanks(line, at + type.size()))))
        return KeyBlob{type, std::move(*blob)};
    return std::nullopt;
}
} // namespace

std::optional<KeyIdentity> keyIdentity(QByteArrayView keyLine) {
    const std::optional<KeyBlob> key = keyBlobOf(keyLine);
    if (!key)
        return std::nullopt;
    const QByteArray digest =
        sha256(key->blob).toByteArray().toBase64(QByteArray::OmitTrailingEquals);
    QString fingerprint;
    fingerprint.reserve(7 + digest.size());
    fingerprint += QLatin1StringView("SHA256:");
    fingerprint += QLatin1StringView(digest);
    // Thousands of keys share a few types: one string for each run of them.
    thread_local QString lastType;
    if (lastType != QLatin1StringView(key->type))
        lastType = QString::fromLatin1(key->type);
    return KeyIdentity{lastType, fingerprint};
}

std::optional<KeyDigest> fingerprintDigest(const QString& fingerprint) {
    const QString prefix = QStringLiteral("SHA256:");
    if (!fingerprint.startsWith(prefix))
        return std::nullopt;
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        QStringView(fingerprint).sliced(prefix.size()).toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors | QByteArray::OmitTrailingEquals);
    KeyDigest digest;
    if (!decoded || decoded.decoded.size() != qsizetype(digest.size()))
        return std::nullopt;
    std::copy(decoded.decoded.cbegin(), decoded.decoded.cend(), digest.begin());
    return digest;
}

std::optional<KeyDigest> keyDigest(QByteArrayView keyLine) {
    const std::optional<KeyBlob> key = keyBlobOf(keyLine);
    if (!key)
        return std::nullopt;
    const QByteArrayView hashed = sha256(key->blob);
    KeyDigest digest;
    std::copy(hashed.begin(), hashed.end(), digest.begin());
    return digest;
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
