#include "core/OurKeyEntries.h"

#include <QDate>

#include <algorithm>
#include <optional>

namespace {
const QByteArray kCommentStart = QByteArrayLiteral("# Tarvik Terminal - Added on ");

struct Line {
    qsizetype start = 0;
    qsizetype end = 0;   // after the line break, or the end of the file
    QByteArrayView text; // without "\n" or "\r\n"
};

// The lines of `content` from `from`, one at a time: a file of thousands
// of keys is walked without a copy of each line.
class Lines {
public:
    explicit Lines(const QByteArray& content, qsizetype from = 0)
        : m_content(content)
        , m_next(from) {}

    std::optional<Line> next() {
        if (m_next >= m_content.size())
            return std::nullopt;
        const qsizetype start = m_next;
        const qsizetype newline = m_content.indexOf('\n', start);
        const qsizetype textEnd = newline < 0 ? m_content.size() : newline;
        m_next = newline < 0 ? m_content.size() : newline + 1;
        QByteArrayView text = QByteArrayView(m_content).sliced(start, textEnd - start);
        if (text.endsWith('\r'))
            text.chop(1);
        return Line{start, m_next, text};
    }

private:
    const QByteArray& m_content;
    qsizetype m_next;
};

bool isDigits(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// yyyy-MM-dd naming a real day.
bool isIsoDate(QByteArrayView date) {
    if (date.size() != 10)
        return false;
    // The usual form, without building a QString for every entry.
    if (date.at(4) == '-' && date.at(7) == '-' && isDigits(date.first(4)) &&
        isDigits(date.sliced(5, 2)) && isDigits(date.sliced(8, 2)) &&
        QDate(date.first(4).toInt(), date.sliced(5, 2).toInt(), date.sliced(8, 2).toInt())
            .isValid())
        return true;
    return QDate::fromString(QString::fromLatin1(date), Qt::ISODate).isValid();
}

// A comment line our append could have written: the words, a date as we
// write it, and a line break before it (every entry we append starts with
// one). A hand-typed look-alike is the user's, and so is the key under it.
bool isOurComment(const Line& line) {
    if (line.start == 0 || !line.text.startsWith(kCommentStart))
        return false;
    // Thousands of entries share a few days: each is checked once.
    thread_local QByteArray lastValid;
    const QByteArrayView date = line.text.sliced(kCommentStart.size()).trimmed();
    if (date == lastValid)
        return true;
    if (!isIsoDate(date))
        return false;
    lastValid = date.toByteArray();
    return true;
}

// Walks our entries whose comment line starts at `from` or later (a line
// start). An entry is a property of two neighbouring lines alone (a key
// line is never a comment line), so a part of a file can be read on its
// own. `readKey(line)` tells whether the line under a comment of ours holds
// a readable key (and keeps what it needs of it); `visit(comment, key)`
// then gets the entry.
template <typename ReadKey, typename Visit>
void walkEntries(const QByteArray& content, qsizetype from, ReadKey&& readKey, Visit&& visit) {
    Lines lines(content, from);
    std::optional<Line> comment = lines.next();
    while (comment) {
        std::optional<Line> key = lines.next();
        if (!key)
            break;
        if (!isOurComment(*comment) || !readKey(*key)) {
            comment = key;
            continue;
        }
        visit(*comment, *key);
        comment = lines.next(); // the key line is no comment line of a next entry
    }
}

QString addedOnOf(const Line& comment) {
    return QString::fromUtf8(comment.text.sliced(kCommentStart.size())).trimmed();
}

void appendEntriesFrom(const QByteArray& content, qsizetype from, QList<OurKeyEntry>& entries) {
    // Never equal to a comment's date, which has ten characters at least.
    QByteArrayView lastAddedText;
    QString lastAdded;
    std::optional<KeyIdentity> identity;
    walkEntries(
        content, from,
        [&](const Line& key) {
            identity = keyIdentity(key.text);
            return identity.has_value();
        },
        [&](const Line& comment, const Line& key) {
            OurKeyEntry entry;
            entry.start = comment.start;
            entry.end = key.end;
            // Many entries share a day: one string for each run of them.
            const QByteArrayView added = comment.text.sliced(kCommentStart.size());
            if (added != lastAddedText) {
                lastAddedText = added;
                lastAdded = addedOnOf(comment);
            }
            entry.addedOn = lastAdded;
            entry.keyLine = key.text.toByteArray();
            entry.identity = std::move(*identity);
            entries.append(std::move(entry));
        });
}

// Where the entry's text begins once the empty line our append put before
// it goes too: the "\n" right before the comment line, when the line it
// ends is empty (the file ended with a line break, or was empty).
qsizetype startWithSeparator(const QByteArray& content, qsizetype start) {
    if (start >= 1 && content[start - 1] == '\n' && (start == 1 || content[start - 2] == '\n'))
        return start - 1;
    return start;
}
} // namespace

QList<OurKeyEntry> ourKeyEntries(const QByteArray& content) {
    QList<OurKeyEntry> entries;
    appendEntriesFrom(content, 0, entries);
    return entries;
}

ParsedKeyFile parseKeyFile(const QByteArray& content, ParsedKeyFile earlier) {
    if (content == earlier.content)
        return earlier;
    const QByteArray& old = earlier.content;
    // Lines appended to a file that ended with a line break leave every
    // earlier line as it was: only the old last line and what follows it
    // are read again (that line may be a comment whose key came now).
    if (!old.isEmpty() && old.endsWith('\n') && content.size() > old.size() &&
        content.startsWith(old)) {
        const qsizetype previousBreak = old.size() < 2 ? -1 : old.lastIndexOf('\n', old.size() - 2);
        const qsizetype lastLine = previousBreak + 1;
        earlier.content = content;
        // Moved in, the earlier list grows where it is instead of being copied.
        appendEntriesFrom(content, lastLine, earlier.entries);
        return earlier;
    }
    return {content, ourKeyEntries(content)};
}

KeyFileScan scanKeyFile(const QByteArray& content) {
    KeyFileScan scan;
    scan.content = content;
    std::optional<KeyDigest> digest;
    walkEntries(
        content, 0,
        [&](const Line& key) {
            digest = keyDigest(key.text);
            return digest.has_value();
        },
        [&](const Line& comment, const Line& key) {
            scan.entries.append({comment.start, key.end, *digest});
        });
    return scan;
}

QList<OurKeyEntry> ourKeyEntriesOf(const KeyFileScan& scan, const QList<KeyDigest>& digests) {
    QList<OurKeyEntry> entries;
    for (const ScannedEntry& scanned : scan.entries) {
        if (!digests.contains(scanned.digest))
            continue;
        Lines lines(scan.content, scanned.start);
        const std::optional<Line> comment = lines.next();
        const std::optional<Line> key = lines.next();
        if (!comment || !key)
            continue;
        entries.append({scanned.start, scanned.end, addedOnOf(*comment), key->text.toByteArray(),
                        keyIdentity(key->text).value_or(KeyIdentity{})});
    }
    return entries;
}

namespace {
// Where an entry of ours stands, and whether its key is the one to remove.
struct EntrySpan {
    qsizetype start = 0;
    qsizetype end = 0;
    bool isWanted = false;
};

// Cuts out the wanted entries, every other byte kept; `wanted` is the key's digest.
KeyRemoval removeSpans(const QByteArray& content, const QList<EntrySpan>& entries,
                       const KeyDigest& wanted) {
    KeyRemoval removal;
    removal.content.reserve(content.size());
    qsizetype copied = 0;
    for (const EntrySpan& entry : entries) {
        if (!entry.isWanted)
            continue;
        // A removal undoes the pairing byte for byte.
        const qsizetype cut = std::max(copied, startWithSeparator(content, entry.start));
        removal.content += QByteArrayView(content).sliced(copied, cut - copied);
        copied = entry.end;
        ++removal.removed;
    }
    removal.content += QByteArrayView(content).sliced(copied);
    if (removal.removed == 0)
        return removal;
    // Another line with the key: one that is not a key line of our entries
    // (those of this key went, the others hold other keys).
    qsizetype nextEntry = 0;
    Lines lines(content);
    for (std::optional<Line> line = lines.next(); line && !removal.keptElsewhere;
         line = lines.next()) {
        while (nextEntry < entries.size() && entries[nextEntry].end <= line->start)
            ++nextEntry;
        if (nextEntry < entries.size() && line->start >= entries[nextEntry].start)
            continue; // a line of one of our entries
        if (keyDigest(line->text) == wanted)
            removal.keptElsewhere = true;
    }
    return removal;
}
} // namespace

KeyRemoval removeOurKey(const QByteArray& content, const QString& fingerprint) {
    return removeOurKey(scanKeyFile(content), fingerprint);
}

KeyRemoval removeOurKey(const KeyFileScan& scan, const QString& fingerprint) {
    const std::optional<KeyDigest> wanted = fingerprintDigest(fingerprint);
    if (!wanted)
        return {scan.content, 0, false};
    QList<EntrySpan> spans;
    spans.reserve(scan.entries.size());
    for (const ScannedEntry& entry : scan.entries)
        spans.append({entry.start, entry.end, entry.digest == *wanted});
    return removeSpans(scan.content, spans, *wanted);
}

KeyRemoval removeOurKey(const QByteArray& content, const QList<OurKeyEntry>& entries,
                        const QString& fingerprint) {
    const std::optional<KeyDigest> wanted = fingerprintDigest(fingerprint);
    if (!wanted)
        return {content, 0, false};
    QList<EntrySpan> spans;
    spans.reserve(entries.size());
    for (const OurKeyEntry& entry : entries)
        spans.append({entry.start, entry.end, entry.identity.fingerprint == fingerprint});
    return removeSpans(content, spans, *wanted);
}
