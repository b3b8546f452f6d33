// Taking one phone's key out of authorized_keys: which bytes remain, over
// the shapes real key files have, and what the file keeps of itself (mode,
// a symbolic link, a write that comes in between). Fingerprints are held
// against what ssh-keygen itself prints.
#include "core/AuthorizedKeys.h"
#include "core/KeyFingerprint.h"
#include "core/OurKeyEntries.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// stat() follows a symbolic link, so this is the mode of the file behind it. The mask drops the
// file type: 0100600 becomes 0600. A failed stat gives 0, which equals neither mode the tests set.
mode_t modeOf(const QString& path) {
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Gives an empty array when the program does not start, runs over 30 seconds or exits with an
// error, so callers see a failure as missing output.
QByteArray runSshKeygen(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ssh-keygen"), arguments);
    if (!process.waitForFinished(30'000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// A fresh key made by ssh-keygen: its public line and its own fingerprint.
struct GeneratedKey {
    // Trimmed of its line break, so that each test text can put the ending it wants after the key.
    QByteArray line;
    QString fingerprint;
};

GeneratedKey generateKey(const QString& folder, const QString& name, const QString& type) {
    const QString file = folder + u'/' + name;
    // With -N the passphrase comes from the command line, so ssh-keygen does not stop to ask for
    // one; -C sets the comment that ends the public line.
    QStringList arguments = {QStringLiteral("-q"),
                             QStringLiteral("-t"),
                             type,
                             QStringLiteral("-N"),
                             QString(),
                             QStringLiteral("-C"),
                             name + QStringLiteral("@phone"),
                             QStringLiteral("-f"),
                             file};
    // Ed25519 keys have one fixed length, so a size is given for RSA alone.
    if (type == u"rsa")
        arguments << QStringLiteral("-b") << QStringLiteral("2048");
    runSshKeygen(arguments);
    GeneratedKey key;
    QFile pub(file + QStringLiteral(".pub"));
    if (pub.open(QIODevice::ReadOnly))
        key.line = pub.readAll().trimmed();
    // "256 SHA256:… comment (ED25519)"
    const QByteArray printed =
        runSshKeygen({QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                      QStringLiteral("-f"), file + QStringLiteral(".pub")});
    // Cut at spaces, field 0 is the bit count and field 1 the fingerprint. value() gives an empty
    // array when there was no output, where at() would be out of range.
    key.fingerprint = QString::fromLatin1(printed.split(' ').value(1));
    return key;
}
} // namespace

// The three keys are made once and shared by the tests. Test texts name them as {A}, {B} and
// {RSA}, which expand() fills in, since the real lines are new on each run.
class TestKeyRemoval : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fingerprintsAsSshKeygenPrintsThem();
    void readsOurEntries();
    void earlierReadIsReused_data();
    void earlierReadIsReused();
    void removal_data();
    void removal();
    void pairThenRemoveIsUndone_data();
    void pairThenRemoveIsUndone();
    void fileThatKeepsChangingIsLeftAlone();
    void danglingLinkIsAnError();

private:
    QByteArray expand(QByteArray text) const;

    // Holds the generated key pairs and is deleted together with the test object.
    QTemporaryDir m_keys;
    GeneratedKey m_a;
    GeneratedKey m_b;
    GeneratedKey m_rsa;
};

void TestKeyRemoval::initTestCase() {
    // A skip in initTestCase() skips the whole class, as no test here can do without the generated
    // keys.
    if (QStandardPaths::findExecutable(QStringLiteral("ssh-keygen")).isEmpty())
        QSKIP("ssh-keygen (openssh-client) is not installed");
    m_a = generateKey(m_keys.path(), QStringLiteral("a"), QStringLiteral("ed25519"));
    m_b = generateKey(m_keys.path(), QStringLiteral("b"), QStringLiteral("ed25519"));
    m_rsa = generateKey(m_keys.path(), QStringLiteral("rsa"), QStringLiteral("rsa"));
    QVERIFY(m_a.fingerprint.startsWith(QStringLiteral("SHA256:")));
    QVERIFY(m_rsa.fingerprint.startsWith(QStringLiteral("SHA256:")));
}

QByteArray TestKeyRemoval::expand(QByteArray text) const {
    // The order of the replacements does not matter: "{RSA}" does not contain "{A}", and neither
    // base64 nor the comments set by generateKey() hold a brace.
    return text.replace("{A}", m_a.line).replace("{B}", m_b.line).replace("{RSA}", m_rsa.line);
}

void TestKeyRemoval::fingerprintsAsSshKeygenPrintsThem() {
    // Both key types go through the same checks. The options put before the key hold a space
    // inside quotes, so a reader that cuts at the first space would take the wrong field for the
    // key.
    for (const GeneratedKey* key : {&m_a, &m_b, &m_rsa}) {
        QCOMPARE(keyIdentity(key->line)->fingerprint, key->fingerprint);
        // Options before the key and a line break after it change nothing.
        QCOMPARE(keyIdentity("from=\"10.0.0.1,::1\",command=\"echo a b\" " + key->line + "\r\n")
                     ->fingerprint,
                 key->fingerprint);
    }
    QCOMPARE(keyIdentity(m_rsa.line)->type, QStringLiteral("ssh-rsa"));
    QCOMPARE(keyIdentity(m_a.line)->type, QStringLiteral("ssh-ed25519"));
    // Not a key: a comment, bad base64, a blob of another type than named.
    QVERIFY(!keyIdentity("# " + m_a.line));
    // The type is right here; the second field alone makes it no key.
    QVERIFY(!keyIdentity("ssh-ed25519 not*base64"));
    // An SSH key blob begins with its own type name, so an Ed25519 blob behind "ssh-rsa" can be
    // told from a real RSA key.
    QVERIFY(!keyIdentity("ssh-rsa " + m_a.line.split(' ').at(1)));
    QVERIFY(!keyIdentity(""));
    // The prefix stays, then come the first eight characters, an ellipsis and the last six:
    // "ABCDEFG" gives "BCDEFG".
    QCOMPARE(shortFingerprint(QStringLiteral("SHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG")),
             QStringLiteral("SHA256:abcdefgh") + QChar(0x2026) +
                 QStringLiteral("ABCDEFG").right(6));
}

void TestKeyRemoval::readsOurEntries() {
    // Two entries in different shapes: the first has a blank line before it and \n endings, the
    // second follows directly, has a comment ending in \r\n and a key without a final break. The
    // RSA line stands under no comment of ours and must not be listed.
    const QByteArray content = expand("{RSA}\n"
                                      "\n# Tarvik Terminal - Added on 2026-01-05\n{A}\n"
                                      "# Tarvik Terminal - Added on 2026-02-01\r\n{B}");
    const QList<OurKeyEntry> entries = ourKeyEntries(content);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].addedOn, QStringLiteral("2026-01-05"));
    QCOMPARE(entries[0].identity.fingerprint, m_a.fingerprint);
    // The date must come without the \r that ends this comment line.
    QCOMPARE(entries[1].addedOn, QStringLiteral("2026-02-01"));
    // start and end are byte offsets into the content; with no line break after the key, the entry
    // ends where the file does.
    QCOMPARE(entries[1].end, content.size());
    QCOMPARE(entries[1].keyLine, m_b.line);
}

// What a read that reuses an earlier one finds is what a fresh read finds.
void TestKeyRemoval::earlierReadIsReused_data() {
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QByteArray>("now");
    // The shape an append writes: a blank line, the dated comment, the key.
    const QByteArray a = "\n# Tarvik Terminal - Added on 2026-01-05\n{A}\n";
    const QByteArray b = "\n# Tarvik Terminal - Added on 2026-02-01\n{B}\n";
    QTest::newRow("unchanged") << expand("{RSA}\n" + a) << expand("{RSA}\n" + a);
    QTest::newRow("an entry appended") << expand("{RSA}\n" + a) << expand("{RSA}\n" + a + b);
    // Nothing was read earlier, so there is nothing to reuse and the whole content is new.
    QTest::newRow("first entry of a file") << QByteArray() << expand(a);
    QTest::newRow("appended to a line break alone") << QByteArray("\n") << expand(a);
    // The comment was the last line; its key came with the append.
    QTest::newRow("key under an earlier comment")
        << expand("{RSA}\n\n# Tarvik Terminal - Added on 2026-01-05\n")
        << expand("{RSA}\n\n# Tarvik Terminal - Added on 2026-01-05\n{A}\n");
    // The last line had no break: the append ends it, and its entry's end moves.
    QTest::newRow("no line break at the end")
        << expand("{RSA}" + a.chopped(1)) << expand("{RSA}" + a + b);
    // The new content does not begin with the earlier one, so this is no append, and the second
    // entry now sits at a lower offset.
    QTest::newRow("an entry removed") << expand("{RSA}\n" + a + b) << expand("{RSA}\n" + b);
    // A line put in before both entries moves their offsets by its length; positions carried over
    // from the earlier read would be wrong.
    QTest::newRow("edited in the middle")
        << expand("{RSA}\n" + a + b) << expand("{RSA}\n# hand-written\n" + a + b);
}

void TestKeyRemoval::earlierReadIsReused() {
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, now);
    // The earlier content goes in with the entries found in it, as one pair, because the offsets
    // mean nothing without the bytes they count.
    const ParsedKeyFile parsed = parseKeyFile(now, {earlier, ourKeyEntries(earlier)});
    const QList<OurKeyEntry> fresh = ourKeyEntries(now);
    QCOMPARE(parsed.content, now);
    QCOMPARE(parsed.entries.size(), fresh.size());
    // Offsets are compared too, not just keys: an entry with the right key and an old position
    // would have the wrong bytes cut out.
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        QCOMPARE(parsed.entries[i].start, fresh[i].start);
        QCOMPARE(parsed.entries[i].end, fresh[i].end);
        QCOMPARE(parsed.entries[i].addedOn, fresh[i].addedOn);
        QCOMPARE(parsed.entries[i].keyLine, fresh[i].keyLine);
        QCOMPARE(parsed.entries[i].identity, fresh[i].identity);
    }
}

void TestKeyRemoval::removal_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("keptElsewhere");
    QTest::addColumn<QString>("setup");
    using O = KeyFileRemoval::Outcome;
    // Captures this for expand(), which needs the generated keys. kept is the expected
    // keptElsewhere; setup is a word that removal() turns into a link, a mode, an owner or a
    // change made halfway. The outcome travels as an int and is compared as one.
    const auto row = [this](const char* name, const char* before, const char* after, O outcome,
                            bool kept = false, const char* setup = "") {
        QTest::newRow(name) << expand(before) << expand(after) << int(outcome) << kept
                            << QString::fromLatin1(setup);
    };
    const char* mixed = "{RSA} me@laptop\n"
                        "\n# Tarvik Terminal - Added on 2026-01-05\n{A}\n"
                        "# my own note\n"
                        "\n# Tarvik Terminal - Added on 2026-02-01\n{B}\n";
    // The entry goes with the blank line our append put before it.
    const char* mixedWithoutA = "{RSA} me@laptop\n"
                                "# my own note\n"
                                "\n# Tarvik Terminal - Added on 2026-02-01\n{B}\n";
    row("ours among hand-written keys", mixed, mixedWithoutA, O::removed);
    // Our entry goes but the user's own line with the same key stays, so keptElsewhere is expected
    // to be true: that phone can still log in.
    row("options before a hand-written copy of the key",
        "no-pty,from=\"10.0.0.0/8\" {A}\n\n# Tarvik Terminal - Added on 2026-01-05\n{A}\n",
        "no-pty,from=\"10.0.0.0/8\" {A}\n", O::removed, true);
    // The key is known by its blob, so options put before it do not stop the entry from being
    // found.
    row("options the user added to our key line",
        "{B}\n\n# Tarvik Terminal - Added on 2026-01-05\nrestrict,pty {A}\n", "{B}\n", O::removed);
    // The \r\n blank line above the entry stays. In the rows with \n endings the blank line goes,
    // as it is the byte an append puts there.
    row("CRLF endings", "{RSA}\r\n\r\n# Tarvik Terminal - Added on 2026-01-05\r\n{A}\r\n{B}\r\n",
        "{RSA}\r\n\r\n{B}\r\n", O::removed);
    row("no final newline", "{B}\n\n# Tarvik Terminal - Added on 2026-01-05\n{A}", "{B}\n",
        O::removed);
    // One call takes out both entries with the key, whatever their dates.
    row("the same key twice",
        "\n# Tarvik Terminal - Added on 2026-01-05\n{A}\n"
        "\n# Tarvik Terminal - Added on 2026-03-09\n{A}\n{B}\n",
        "{B}\n", O::removed);
    // A dated comment with no key directly below it is not an entry. The first and the last
    // comment stay byte for byte, and just the middle block with {A} goes.
    row("a comment line without a key after it",
        "\n# Tarvik Terminal - Added on 2026-01-05\n\n"
        "\n# Tarvik Terminal - Added on 2026-02-01\n{A}\n"
        "# Tarvik Terminal - Added on 2026-03-01",
        "\n# Tarvik Terminal - Added on 2026-01-05\n\n# Tarvik Terminal - Added on 2026-03-01",
        O::removed);
    row("our comment, then another comment, then the key: not ours",
        "# Tarvik Terminal - Added on 2026-01-05\n# note\n{A}\n",
        "# Tarvik Terminal - Added on 2026-01-05\n# note\n{A}\n", O::notFound);
    // No comment of ours stands above the key, so the removal answers notFound and the file keeps
    // its bytes.
    row("a key added by hand only", "{A}\n{B}\n", "{A}\n{B}\n", O::notFound);
    // Only a block our append could have written is ours.
    row("a look-alike comment without our date: the key under it is the user's",
        "{B}\n\n# Tarvik Terminal - Added on my birthday\n{A}\n",
        "{B}\n\n# Tarvik Terminal - Added on my birthday\n{A}\n", O::notFound);
    row("our words as the file's first line: no append of ours starts a file so",
        "# Tarvik Terminal - Added on 2026-01-05\n{A}\n",
        "# Tarvik Terminal - Added on 2026-01-05\n{A}\n", O::notFound);
    row("a symbolic link: the target is edited", mixed, mixedWithoutA, O::removed, false,
        "symlink");
    row("mode 0644 stays", mixed, mixedWithoutA, O::removed, false, "0644");
    row("owner and group stay", mixed, mixedWithoutA, O::removed, false, "owner");
    // "laptop" becomes "laptoP", so the length is the same and a check of the file size alone
    // would miss the edit.
    row("a line edited with its size unchanged is read again", mixed,
        "{RSA} me@laptoP\n# my own note\n\n# Tarvik Terminal - Added on 2026-02-01\n{B}\n",
        O::removed, false, "edited");
    row("a file changed between read and write is read again", mixed,
        "{RSA} me@laptop\n# my own note\n\n# Tarvik Terminal - Added on 2026-02-01\n{B}\n"
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKeyWrittenMeanwhile x@y\n",
        O::removed, false, "changed");
}

void TestKeyRemoval::removal() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, outcome);
    QFETCH(bool, keptElsewhere);
    QFETCH(QString, setup);

    TestWorld world;
    const QString ssh = world.home() + QStringLiteral("/.ssh");
    QVERIFY(QDir().mkpath(ssh));
    const QString keyFile = ssh + QStringLiteral("/authorized_keys");
    // keyFile is the path the removal goes through, realFile the one that holds the bytes. They
    // differ in the symlink row alone, and contents, mode and owner are checked on realFile.
    QString realFile = keyFile;
    if (setup == u"symlink") {
        // As a dotfiles manager leaves it: the file lives elsewhere.
        QVERIFY(QDir().mkpath(world.path() + QStringLiteral("/dotfiles")));
        realFile = world.path() + QStringLiteral("/dotfiles/authorized_keys");
        // A relative target is resolved from the folder of the link: from .ssh two steps up, then
        // into dotfiles.
        QVERIFY(QFile::link(QStringLiteral("../../dotfiles/authorized_keys"), keyFile));
    }
    QVERIFY(writeFile(realFile, before));
    // Set with chmod() after writing, as that ignores the umask, so the mode to compare with later
    // is known exactly.
    const mode_t mode = setup == u"0644" ? 0644 : 0600;
    QVERIFY(::chmod(QFile::encodeName(realFile).constData(), mode) == 0);
    // Root edits another user's file (sudo -E): it must stay theirs.
    constexpr uid_t kOtherUser = 65534;
    if (setup == u"owner") {
        // Skips this one row when not run as root; the other rows still run.
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QVERIFY(::chown(QFile::encodeName(realFile).constData(), kOtherUser, kOtherUser) == 0);
    }

    // Counts the calls of changeOnce in the two rows that use it; the test of setup comes first,
    // so other rows leave it at 0.
    int looks = 0;
    // Passed to the removal, which calls it between reading and writing. It alters the file on the
    // first call alone, so the next attempt finds a steady file and can finish.
    const auto changeOnce = [&] {
        if (setup == u"changed" && looks++ == 0) {
            QFile file(realFile);
            QVERIFY(file.open(QIODevice::Append));
            file.write("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKeyWrittenMeanwhile x@y\n");
        }
        // In place, as an editor that keeps the inode writes: same size.
        if (setup == u"edited" && looks++ == 0) {
            QFile file(realFile);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray bytes = file.readAll();
            // Back to the start after readAll(), so the write goes over the old bytes. The
            // replacement is as long as the original, so nothing is left over at the end.
            QVERIFY(file.seek(0));
            file.write(QByteArray(bytes).replace("me@laptop", "me@laptoP"));
        }
    };
    const KeyFileRemoval removal = removeAuthorizedKey(world.home(), m_a.fingerprint, changeOnce);
    // The description is read only when there is an error, as an empty optional must not be
    // dereferenced; it then shows up in the failure message.
    QVERIFY2(!removal.error, removal.error ? qPrintable(removal.error->description) : "");
    QCOMPARE(int(removal.outcome), outcome);
    QCOMPARE(removal.keptElsewhere, keptElsewhere);
    // Read from the real file. In the symlink row this shows that the edit reached the target.
    QCOMPARE(readAll(realFile), after);
    QCOMPARE(modeOf(realFile), mode);
    struct stat info = {};
    QVERIFY(::stat(QFile::encodeName(realFile).constData(), &info) == 0);
    // A file that is replaced by a new one belongs to whoever wrote it, so in the owner row root
    // would show up here unless the owner is set again.
    QCOMPARE(info.st_uid, setup == u"owner" ? kOtherUser : ::geteuid());
    QCOMPARE(info.st_gid, setup == u"owner" ? gid_t(kOtherUser) : ::getegid());
    if (setup == u"symlink")
        QVERIFY(QFileInfo(keyFile).isSymLink());
    // No temporary file stays behind.
    QCOMPARE(QDir(QFileInfo(realFile).path()).entryList(QDir::Files).size(), 1);
    // The pure form gives the same bytes.
    if (setup != u"changed" && setup != u"edited")
        QCOMPARE(removeOurKey(before, m_a.fingerprint).content, after);
}

void TestKeyRemoval::pairThenRemoveIsUndone_data() {
    QTest::addColumn<QByteArray>("before");
    // An empty file, which must be empty again after the removal: the entry's own leading blank
    // line is then the first byte of the file.
    QTest::newRow("no file content") << QByteArray();
    QTest::newRow("one key") << expand("{B}\n");
    // This blank line was there before the pairing. The append adds one more, and just that one
    // may go with the entry.
    QTest::newRow("a blank line at the end") << expand("{B}\n\n");
    QTest::newRow("CRLF endings") << expand("{RSA}\r\n{B}\r\n");
    QTest::newRow("after an entry of ours")
        << expand("{B}\n\n# Tarvik Terminal - Added on 2026-01-05\n{RSA}\n");
}

// Appends an entry, takes it out again and expects the very bytes from before. This ties the shape
// the append writes to the shape the removal looks for: a change to one of them without the other
// fails here.
void TestKeyRemoval::pairThenRemoveIsUndone() {
    QFETCH(QByteArray, before);
    TestWorld world;
    const QString keyFile = world.home() + QStringLiteral("/.ssh/authorized_keys");
    QVERIFY(QDir().mkpath(world.home() + QStringLiteral("/.ssh")));
    QVERIFY(writeFile(keyFile, before));
    // The result is true when there is an error, so the negation means the key was appended.
    QVERIFY(!appendAuthorizedKey(world.home(), QString::fromUtf8(m_a.line), QDate(2026, 3, 7)));
    QCOMPARE(removeAuthorizedKey(world.home(), m_a.fingerprint).outcome,
             KeyFileRemoval::Outcome::removed);
    QCOMPARE(readAll(keyFile), before);
}

void TestKeyRemoval::fileThatKeepsChangingIsLeftAlone() {
    TestWorld world;
    const QString ssh = world.home() + QStringLiteral("/.ssh");
    QVERIFY(QDir().mkpath(ssh));
    const QString keyFile = ssh + QStringLiteral("/authorized_keys");
    const QByteArray before = expand("\n# Tarvik Terminal - Added on 2026-01-05\n{A}\n");
    QVERIFY(writeFile(keyFile, before));
    // Grows along with the file, so the check at the end holds for any number of attempts.
    QByteArray expected = before;
    // Unlike changeOnce in removal(), this changes the file on each call, so no attempt meets the
    // bytes it has read.
    const KeyFileRemoval removal = removeAuthorizedKey(world.home(), m_a.fingerprint, [&] {
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::Append));
        file.write("# another\n");
        expected += "# another\n";
    });
    // The removal has to give up at some point rather than go on for ever or write over the other
    // writer's lines.
    QCOMPARE(removal.outcome, KeyFileRemoval::Outcome::failed);
    QVERIFY(removal.error);
    // Our entry is still there and so is each line added meanwhile: giving up loses nothing.
    QCOMPARE(readAll(keyFile), expected);
}

void TestKeyRemoval::danglingLinkIsAnError() {
    TestWorld world;
    const QString ssh = world.home() + QStringLiteral("/.ssh");
    QVERIFY(QDir().mkpath(ssh));
    const QString keyFile = ssh + QStringLiteral("/authorized_keys");
    // The target is never made, so the link exists while the file behind it does not.
    QVERIFY(QFile::link(world.path() + QStringLiteral("/nowhere"), keyFile));
    const KeyFileRemoval removal = removeAuthorizedKey(world.home(), m_a.fingerprint);
    QCOMPARE(removal.outcome, KeyFileRemoval::Outcome::failed);
    QVERIFY(removal.error->description.contains(QStringLiteral("leads nowhere")));
    // The link must neither be replaced by a real file nor, as the next check shows, have its
    // target created.
    QVERIFY(QFileInfo(keyFile).isSymLink());
    QVERIFY(!QFile::exists(world.path() + QStringLiteral("/nowhere")));
}

QTEST_GUILESS_MAIN(TestKeyRemoval)
#include "tst_keyremoval.moc"
