#pragma once

#include <QString>

// True for a public key line that sshd can use: the type "ssh-ed25519" or
// "ssh-rsa", one space, base64 whose blob names that same type, then an
// optional comment after a space, free of control characters.
bool isOpenSshPublicKey(const QString& key);
