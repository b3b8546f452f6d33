#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>

// What identifies a public key to a person: its type and the SHA256
// fingerprint written the way `ssh-keygen -l` writes it.
struct KeyIdentity {
    QString type;        // "ssh-ed25519", "ssh-rsa", ...
    QString fingerprint; // "SHA256:" + unpadded base64 of the blob's digest

    friend bool operator==(const KeyIdentity&, const KeyIdentity&) = default;
};

// Reads an authorized_keys key line: optional options, the key type, the
// base64 blob, an optional comment. Nothing when no key can be found or the
// blob is not base64 that names the same type.
std::optional<KeyIdentity> keyIdentity(QByteArrayView keyLine);

// The SHA256 digest a fingerprint ("SHA256:…") names; nothing when it
// names none. With keyDigest, one key is found among thousands without writing
// out the fingerprint of each.
using KeyDigest = std::array<char, 32>;
std::optional<KeyDigest> fingerprintDigest(const QString& fingerprint);
// The digest of the key on a line keyIdentity() reads; nothing for others.
std::optional<KeyDigest> keyDigest(QByteArrayView keyLine);

// "SHA256:" + the first and last few characters, for a narrow column.
QString shortFingerprint(const QString& fingerprint);
