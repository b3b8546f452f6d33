#include "server/OurKeyEntries.h"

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
} // namespace

QList<OurKeyEntry> ourKeyEntries(const QByteArray& content) {
    const QList<Line> lines = splitLines(content);
    QList<OurKeyEntry> entries;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].text.startsWith(kCommentStart))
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
        removal.content += content.mid(copied, entry.start - copied);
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
