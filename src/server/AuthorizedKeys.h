#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>

// Why a key could not be stored: the full text for the console and the
// shorter one for the in-app log.
struct KeyFileError {
    QString description;
    QString localizedDescription;
};

// "\n# Tarvik Terminal - Added on yyyy-MM-dd\n{key}\n", as UTF-8.
QByteArray authorizedKeysEntry(const QString& publicKey, const QDate& date);

// Appends the entry for `publicKey` to {homeDir}/.ssh/authorized_keys in one
// write followed by fsync. Creates .ssh (0700) and the file (0600) only when
// missing; existing ones keep their modes. On failure the earlier content of
// the file is left as it was.
std::optional<KeyFileError> appendAuthorizedKey(const QString& homeDir, const QString& publicKey,
                                                const QDate& date);
