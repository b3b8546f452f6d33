#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Strict UTF-8 decoding: nothing for bytes that are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);
