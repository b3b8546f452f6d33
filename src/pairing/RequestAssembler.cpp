#include "pairing/RequestAssembler.h"

#include "pairing/PairingProtocol.h"

#include <QString>

#include <optional>

namespace {
constexpr QByteArrayView kHeaderEnd("\r\n\r\n");
constexpr qsizetype kMaxLengthDigits = 12;
} // namespace

std::optional<qint64> contentLengthOf(QByteArrayView headers) {
    const std::optional<QString> value =
        extractHeader(QStringLiteral("Content-Length"), QString::fromLatin1(headers));
    if (!value || value->size() > kMaxLengthDigits)
        return std::nullopt;
    for (const QChar c : *value) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return value->toLongLong();
}

qsizetype RequestAssembler::room() const {
    if (m_complete)
        return 0;
    return kMaxRequestBytes - m_bytes.size();
}

qsizetype RequestAssembler::append(QByteArrayView bytes) {
    const qsizetype kept = std::min(room(), bytes.size());
    if (kept <= 0)
        return 0;
    m_bytes.append(bytes.first(kept));
    update();
    return kept;
}

void RequestAssembler::update() {
    if (m_wanted < 0) {
        const qsizetype headerEnd = m_bytes.indexOf(kHeaderEnd);
        if (headerEnd >= 0) {
            const qsizetype bodyStart = headerEnd + kHeaderEnd.size();
            const std::optional<qint64> length =
                contentLengthOf(QByteArrayView(m_bytes).first(headerEnd));
            m_wanted = length ? qsizetype(std::min<qint64>(bodyStart + *length, kMaxRequestBytes))
                              : bodyStart;
        }
    }
    m_complete =
        m_bytes.size() >= kMaxRequestBytes || (m_wanted >= 0 && m_bytes.size() >= m_wanted);
}
