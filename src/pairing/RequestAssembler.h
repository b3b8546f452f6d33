#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Gathers one request from however many TCP segments it arrives in: until
// the headers end and, when Content-Length is given, that many body bytes,
// but never more than kMaxRequestBytes in all.
class RequestAssembler {
public:
    static constexpr qsizetype kMaxRequestBytes = 4096;

    // How many more bytes may be read; 0 once the request is complete.
    qsizetype room() const;
    // Keeps at most room() bytes of `bytes`; returns how many it kept.
    qsizetype append(QByteArrayView bytes);
    bool isComplete() const { return m_complete; }
    const QByteArray& bytes() const { return m_bytes; }

private:
    void update();

    QByteArray m_bytes;
    qsizetype m_wanted = -1; // total size once the headers are known
    bool m_complete = false;
};

// The Content-Length of a header block (ends before "\r\n\r\n"); nothing when
// it is absent or not a plain decimal number.
std::optional<qint64> contentLengthOf(QByteArrayView headers);
