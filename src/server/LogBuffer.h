#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// How much of the log is kept after each etserver line, in user-perceived
// characters (extended grapheme clusters).
inline constexpr qsizetype kLogCharacterLimit = 10000;

// The last `limit` grapheme clusters of `text`, or `text` itself when it is
// not longer. Only the tail is examined, so the cost follows the window and
// not the whole text.
QString lastCharacters(const QString& text, qsizetype limit = kLogCharacterLimit);

// Turns etserver's raw output chunks into log lines: "[etserver] " and the
// chunk trimmed at both ends. A chunk that is not UTF-8 is dropped and an
// empty one yields nothing. A multi-byte character split across two reads
// is carried into the next chunk instead of spoiling both.
class ServerOutputDecoder {
public:
    std::optional<QString> lineFor(const QByteArray& chunk);

private:
    std::optional<QString> decode(const QByteArray& bytes);

    QByteArray m_pending;
};
