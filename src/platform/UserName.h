#pragma once

#include <QString>

#include <optional>

// The login name of the user running the program: the password entry of
// the real uid, else $USER; empty when neither is known. Looked up once.
QString currentLoginName();

// The login name of user `uid` from the password database, or nothing.
std::optional<QString> loginNameOf(quint32 uid);

// The login shell of the real uid, or nothing when the entry names none.
std::optional<QString> currentLoginShell();
