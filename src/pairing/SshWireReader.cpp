#include "pairing/SshWireReader.h"

#include <QtEndian>

std::optional<QByteArrayView> SshWireReader::string() {
    if (m_rest.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_rest.data());
    if (length > quint32(m_rest.size() - 4))
        return std::nullopt;
    const QByteArrayView field = m_rest.sliced(4, qsizetype(length));
    m_rest = m_rest.sliced(4 + qsizetype(length));
    return field;
}
