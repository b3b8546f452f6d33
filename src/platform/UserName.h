#pragma once

#include <QString>

// The login name of the user running the program: the password entry of
// the real uid, else $USER; empty when neither is known. Looked up once.
QString currentLoginName();
