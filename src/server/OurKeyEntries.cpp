#include "server/OurKeyEntries.h"

#include <QDate>

#include <algorithm>

namespace {
const QByteArray kCommentStart = QByteArrayLiteral("# Tarvik Terminal - Added on ");

struct Line {
    qsizetype start = 0;
    qsizetype end = 0; // after the line break, or the end of the file
    QByteArray text;   // without "\n" or "\r\n"
};

QList<Line> splitLines(const QByteArray& content) {
    QList<Line> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype newline = content.indexOf('\n', start);
        const qsizetype end = newline < 0 ? content.size() : newline + 1;
        QByteArray text = content.mid(start, (newline < 0 ? content.size() : newline) - start);
        if (text.endsWith('\r'))
            text.chop(1);
        lines.append({start, end, text});
        start = end;
    }
    return lines;
}
// A comment line our append could have written: the words, a date as we
// write it, and a line break before it (every entry we append starts with
// one). A hand-typed look-alike is the user's, and so is the key under it.
bool isOurComment(const Line& line) {
    if (line.start == 0 || !line.text.startsWith(kCommentStart))
        return false;
    const QByteArray date = line.text.mid(kCommentStart.size()).trimmed();
    return date.size() == 10 && QDate::fromString(QString::fromLatin1(date), Qt::ISODate).isValid();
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
    const QList<Line> lines = splitLines(content);
    QList<OurKeyEntry> entries;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!isOurComment(lines[i]))
            continue;
        const Line& key = lines[i + 1];
        const std::optional<KeyIdentity> identity = keyIdentity(key.text);
        if (!identity)
            continue;
        OurKeyEntry entry;
        entry.start = lines[i].start;
        entry.end = key.end;
        entry.addedOn = QString::fromUtf8(lines[i].text.mid(kCommentStart.size())).trimmed();
        entry.keyLine = key.text;
        entry.identity = *identity;
        entries.append(entry);
        ++i; // the key line is no comment line of a next entry
    }
    return entries;
}

KeyRemoval removeOurKey(const QByteArray& content, const QString& fingerprint) {
    KeyRemoval removal;
    qsizetype copied = 0;
    for (const OurKeyEntry& entry : ourKeyEntries(content)) {
        if (entry.identity.fingerprint != fingerprint)
            continue;
        // A removal undoes the pairing byte for byte.
        const qsizetype cut = std::max(copied, startWithSeparator(content, entry.start));
        removal.content += content.mid(copied, cut - copied);
        copied = entry.end;
        ++removal.removed;
    }
    removal.content += content.mid(copied);
    if (removal.removed == 0)
        return removal;
    for (const Line& line : splitLines(removal.content)) {
        const std::optional<KeyIdentity> identity = keyIdentity(line.text);
        if (identity && identity->fingerprint == fingerprint)
            removal.keptElsewhere = true;
    }
    return removal;
}
