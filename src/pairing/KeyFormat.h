#pragma once

#include <QString>

// True for a public key line that sshd can use: the type "ssh-ed25519" or
// "ssh-rsa", one space, base64 of a key blob of that type in the SSH wire
// format (ed25519: the type and a 32-byte key; rsa: the type, the exponent
// and a modulus of 1024 to 16384 bits; nothing after), then an optional
// comment after a space, free of control characters.
bool isOpenSshPublicKey(const QString& key);
