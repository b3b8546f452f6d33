#include "server/LogBuffer.h"

#include "platform/Utf8.h"
#include "server/ServerTexts.h"

#include <QTextBoundaryFinder>

namespace {

// A cluster is rarely more than a few code units; start from a tail this
// many units per character and widen only if it was too short.
constexpr qsizetype kUnitsPerCharacterGuess = 4;

// Bytes at the end of `bytes` that start a UTF-8 sequence not yet complete.
qsizetype incompleteTailLength(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // continuation byte: look further back for the lead
        qsizetype needed = 0;
        if ((byte & 0xE0) == 0xC0)
            needed = 2;
        else if ((byte & 0xF0) == 0xE0)
            needed = 3;
        else if ((byte & 0xF8) == 0xF0)
            needed = 4;
        return needed > back ? back : 0;
    }
    return 0;
}

bool isPlainAscii(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 || c == u'\r')
            return false;
    }
    return true;
}

} // namespace

QString lastCharacters(const QString& text, qsizetype limit) {
    if (text.size() <= limit)
        return text; // fewer code units than the limit: fewer clusters too
    // Server output is mostly ASCII, where every unit but CR (which joins a
    // following LF) is a cluster of its own: no segmentation needed.
    if (isPlainAscii(QStringView(text).last(limit + 1)))
        return text.last(limit);
    qsizetype window = limit * kUnitsPerCharacterGuess;
    for (;;) {
        const bool wholeText = window >= text.size();
        const qsizetype start = wholeText ? 0 : text.size() - window;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + start,
                                   text.size() - start);
        finder.toEnd();
        qsizetype counted = 0;
        qsizetype position = finder.position();
        while (counted < limit) {
            const qsizetype previous = finder.toPreviousBoundary();
            if (previous < 0)
                break;
            position = previous;
            ++counted;
        }
        // A boundary found at the window's own start may be an artefact of
        // the cut; only trust it when the window is the whole text.
        if (counted == limit && (position > 0 || wholeText))
            return start + position == 0 ? text : text.sliced(start + position);
        if (wholeText)
            return text; // not longer than the limit
        window *= 2;
    }
}

std::optional<QString> ServerOutputDecoder::lineFor(const QByteArray& chunk) {
    const bool carried = !m_pending.isEmpty();
    std::optional<QString> line = decode(m_pending + chunk);
    if (!line && carried)
        line = decode(chunk); // the carried bytes were the broken part
    return line;
}

std::optional<QString> ServerOutputDecoder::decode(const QByteArray& bytes) {
    m_pending.clear();
    const qsizetype tail = incompleteTailLength(bytes);
    const QByteArray body = bytes.first(bytes.size() - tail);
    const std::optional<QString> text = decodeUtf8Strict(body);
    if (!text)
        return std::nullopt;
    m_pending = bytes.last(tail);
    if (body.isEmpty())
        return std::nullopt;
    return ServerTexts::etserverPrefix() + text->trimmed();
}
