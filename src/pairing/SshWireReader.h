#pragma once

#include <QByteArrayView>

#include <optional>

// Reads the fields of a key blob in the SSH wire format (RFC 4251) in
// order: each a 32-bit big-endian length, then that many bytes. The one
// reader of that format for the pairing's key check and the fingerprints.
class SshWireReader {
public:
    explicit SshWireReader(QByteArrayView blob)
        : m_rest(blob) {}

    // The next field; nothing when the length runs past the blob's end.
    std::optional<QByteArrayView> string();
    bool atEnd() const { return m_rest.isEmpty(); }

private:
    QByteArrayView m_rest;
};
