// Any bytes as an authorized_keys file: finding our entries and taking one
// key out must never touch a byte outside those entries.
#include "core/KeyFingerprint.h"
#include "core/OurKeyEntries.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {
void require(bool condition) {
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<OurKeyEntry> entries = ourKeyEntries(content);
    qsizetype previousEnd = 0;
    for (const OurKeyEntry& entry : entries) {
        // In order, apart, inside the file, each starting on a line of its own.
        require(entry.start >= previousEnd && entry.start < entry.end &&
                entry.end <= content.size());
        // Our append writes a line break first: never at the very start.
        require(entry.start > 0 && content.at(entry.start - 1) == '\n');
        require(content.mid(entry.start).startsWith("# Tarvik Terminal - Added on "));
        previousEnd = entry.end;
    }
    // A read that reuses one of an earlier, shorter file (every split at a
    // line break: what an append leaves) finds what a fresh read finds.
    for (qsizetype split = content.indexOf('\n'); split >= 0;
         split = content.indexOf('\n', split + 1)) {
        const QByteArray earlier = content.first(split + 1);
        const ParsedKeyFile reused = parseKeyFile(content, {earlier, ourKeyEntries(earlier)});
        require(reused.entries.size() == entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i)
            require(reused.entries[i].start == entries[i].start &&
                    reused.entries[i].end == entries[i].end &&
                    reused.entries[i].identity == entries[i].identity);
    }
    // Without a matching key nothing changes.
    const KeyRemoval none = removeOurKey(content, QStringLiteral("SHA256:no such key"));
    require(none.removed == 0 && none.content == content);

    for (const OurKeyEntry& entry : entries) {
        const QString fingerprint = entry.identity.fingerprint;
        const KeyRemoval removal = removeOurKey(content, fingerprint);
        require(removal.removed >= 1);
        // Exactly the matching entries' bytes are gone, each with the line
        // break before it when that ends an empty line (the separator our
        // append wrote), the rest in order.
        QByteArray expected;
        qsizetype copied = 0;
        for (const OurKeyEntry& other : entries) {
            if (other.identity.fingerprint != fingerprint)
                continue;
            const bool separated = other.start >= 1 && content.at(other.start - 1) == '\n' &&
                                   (other.start == 1 || content.at(other.start - 2) == '\n');
            const qsizetype cut = std::max(copied, other.start - (separated ? 1 : 0));
            expected += content.mid(copied, cut - copied);
            copied = other.end;
        }
        expected += content.mid(copied);
        require(removal.content == expected);
        // None of ours for that key is left, unless the key also stood on a
        // line of the user's own: that line is kept (and the caller says the
        // key can still log in), and a comment line of ours left above it
        // may now read as its entry.
        for (const OurKeyEntry& left : ourKeyEntries(removal.content))
            require(left.identity.fingerprint != fingerprint || removal.keptElsewhere);
    }
    return 0;
}
