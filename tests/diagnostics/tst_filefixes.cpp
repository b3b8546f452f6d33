/*
 * Runs the repairs for ~/.ssh and authorized_keys on throwaway homes and compares the disk before
 * and after. A table row describes a starting layout, build() makes it, runFileFix() acts on it,
 * and lstatOf() reads types, modes and owners without following links. A repair that reports
 * success must also satisfy the matching diagnostic check, so fixes and checks have to agree on
 * the modes. The remaining tests cover which fixes a status offers, the conversion of fix ids to
 * names and back, and the report of a failed system call.
 */
#include "diagnostics/FileFixes.h"
#include "diagnostics/FixOffer.h"
#include "diagnostics/FixTexts.h"
#include "diagnostics/LocalChecks.h"
#include "platform/OwnerModeFix.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Test columns find their types through Qt's metatype system; these declarations make the two
// types known to addColumn and QFETCH.
Q_DECLARE_METATYPE(DiagnosticStatus)
Q_DECLARE_METATYPE(FixOutcome::Kind)

namespace {

// Bytes no fix may alter: keys, a comment, and bytes that are no text.
const QByteArray kKeys = QByteArrayLiteral("# a line of the user's own\n"
                                           "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGx phone\n"
                                           "\x00\xff\xfe no newline at the end");
// Only a number: chown() does not ask whether an account has this id. It serves as the group id
// too.
constexpr uid_t kOtherUser = 4242;

// What ~/.ssh and ~/.ssh/authorized_keys start as.
enum class Folder { missing, folder, regularFile, linkToFolder };
// Both kinds of link point into the `elsewhere` folder beside ~/.ssh, so a fix that followed one
// would leave its mark there.
enum class Keys { missing, file, linkToFile, danglingLink, fifo };

// The rows fill this by position, so the order of the fields matters: Start{Folder::folder, 0777,
// true} is a folder of mode 777 owned by another user. The defaults stand for a correct folder
// without a key file.
struct Start {
    Folder folder = Folder::folder;
    // Goes to the target when ~/.ssh is a link; ignored when it is missing or a regular file.
    mode_t folderMode = 0700;
    bool folderOthers = false;
    Keys keys = Keys::missing;
    // Goes to the key file, to the target of a link to a file, or to the FIFO; a dangling link
    // ignores it.
    mode_t keysMode = 0600;
    bool keysOthers = false;
};

// Gives the bytes the POSIX calls need. The array is a temporary, so constData() may be used only
// within the same full expression.
QByteArray path(const QString& p) {
    return QFile::encodeName(p);
}

// Makes the layout and returns false at the first step that fails. The folder's final mode and
// owner come last, because a mode without write or search permission would keep a normal user from
// creating the entries inside.
bool build(const QString& home, const Start& start) {
    const QString ssh = home + QStringLiteral("/.ssh");
    const QString elsewhere = home + QStringLiteral("/elsewhere");
    // Made for every layout, linked or not.
    if (!QDir().mkpath(elsewhere))
        return false;
    switch (start.folder) {
    case Folder::missing:
        return true;
    // Returns early, so the folder mode and all the key settings have no effect on this layout.
    case Folder::regularFile:
        return writeFile(ssh, kKeys);
    case Folder::folder:
        // 0700 only lets the folder be filled; the row's mode replaces it at the end.
        if (::mkdir(path(ssh).constData(), 0700) != 0)
            return false;
        break;
    case Folder::linkToFolder:
        // The first argument is what the link points at, the second is the link itself.
        if (!QFile::link(elsewhere, ssh))
            return false;
        break;
    }
    const QString keys = ssh + QStringLiteral("/authorized_keys");
    const QString target = elsewhere + QStringLiteral("/keys");
    switch (start.keys) {
    case Keys::missing:
        break;
    case Keys::file:
        // An explicit chmod() gives the exact mode whatever the umask left when the file was
        // created.
        if (!writeFile(keys, kKeys) || ::chmod(path(keys).constData(), start.keysMode) != 0)
            return false;
        break;
    case Keys::linkToFile:
        if (!writeFile(target, kKeys) || ::chmod(path(target).constData(), start.keysMode) != 0 ||
            !QFile::link(target, keys))
            return false;
        break;
    case Keys::danglingLink:
        // Nothing is created at `nothing`. Opening the link with plain O_CREAT would make a file
        // there, which fixes() looks for afterwards.
        if (!QFile::link(elsewhere + QStringLiteral("/nothing"), keys))
            return false;
        break;
    case Keys::fifo:
        // The one mode here that the umask still narrows: 0644 stays 0644 under a umask of 022,
        // but 0664 would become 0644.
        if (::mkfifo(path(keys).constData(), start.keysMode) != 0)
            return false;
        break;
    }
    if (start.keysOthers && ::chown(path(keys).constData(), kOtherUser, kOtherUser) != 0)
        return false;
    const QString folder = start.folder == Folder::linkToFolder ? elsewhere : ssh;
    // chmod() ignores the umask, so 0777 really arrives; mkdir() with 0777 would give 0755 under a
    // umask of 022.
    if (::chmod(path(folder).constData(), start.folderMode) != 0)
        return false;
    return !start.folderOthers || ::chown(path(folder).constData(), kOtherUser, kOtherUser) == 0;
}

// All zeros mean that nothing was found, which matches the 0 the table uses for "not there".
struct Found {
    bool exists = false;
    mode_t type = 0;
    mode_t mode = 0;
    uid_t owner = 0;
};

// lstat() describes a link itself, where stat() would report its target. Any failure counts as
// absent, not only ENOENT.
Found lstatOf(const QString& p) {
    struct stat info = {};
    if (::lstat(path(p).constData(), &info) != 0)
        return {};
    // Splits the mode word: 0100644 becomes type S_IFREG and mode 0644. The mask 07777 keeps the
    // setuid, setgid and sticky bits, so a stray one would fail the comparison.
    return {true, mode_t(info.st_mode & S_IFMT), mode_t(info.st_mode & 07777), info.st_uid};
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table first, and its
// partner then runs once per row.
class TestFileFixes : public QObject {
    Q_OBJECT

private slots:
    void fixes_data();
    void fixes();
    void offers_data();
    void offers();
    void namesRoundTrip();
    void failureNamesItsStep();
};

void TestFileFixes::fixes_data() {
    QTest::addColumn<Start>("start");
    QTest::addColumn<FixId>("fix");
    QTest::addColumn<FixOutcome::Kind>("outcome");
    QTest::addColumn<QString>("reason");
    // What is found afterwards: ~/.ssh's type and mode, then the file's
    // (0 for "not there"); the link target's mode when there is one.
    QTest::addColumn<int>("folderMode");
    // Values streamed into a row must have exactly the column's type, hence the int() casts around
    // the S_IF constants below.
    QTest::addColumn<int>("keysType");
    QTest::addColumn<int>("keysMode");

    using K = FixOutcome::Kind;
    // The names the messages use. The expected reasons are built before any temporary home exists,
    // so they cannot contain its path.
    const QString ssh = FixTexts::sshFolder();
    const QString keys = FixTexts::keysFile();
    QTest::newRow("missing folder: created 700")
        << Start{Folder::missing} << FixId::createSshDirectory << K::done
        << FixTexts::sshFolderCreated() << 0700 << 0 << 0;
    // The reason names the mode that was found, 0777, not the one that was set.
    QTest::newRow("777 folder: set to 700, the file untouched")
        << Start{Folder::folder, 0777, false, Keys::file, 0644} << FixId::sshDirectoryMode
        << K::done << FixTexts::sshFolderModeSet(0777) << 0700 << int(S_IFREG) << 0644;
    // Counts as done although nothing was changed; fixes() recognises this reason and expects
    // `changed` to be false.
    QTest::newRow("700 folder: nothing to change")
        << Start{Folder::folder, 0700} << FixId::sshDirectoryMode << K::done
        << FixTexts::alreadyFine(ssh) << 0700 << 0 << 0;
    // The folder's 0755 would fail its own check, but this fix answers only for the file.
    QTest::newRow("644 file: set to 600, the folder untouched")
        << Start{Folder::folder, 0755, false, Keys::file, 0644} << FixId::authorizedKeysMode
        << K::done << FixTexts::keysFileModeSet(0644) << 0755 << int(S_IFREG) << 0600;
    QTest::newRow("missing file: created empty 600")
        << Start{Folder::folder, 0700} << FixId::createAuthorizedKeys << K::done
        << FixTexts::keysFileCreated() << 0700 << int(S_IFREG) << 0600;
    // Creating must not truncate a file that is already there; the fix turns into a mode repair
    // and reports the old 0640.
    QTest::newRow("file there meanwhile: kept, set to 600")
        << Start{Folder::folder, 0700, false, Keys::file, 0640} << FixId::createAuthorizedKeys
        << K::done << FixTexts::keysFileModeSet(0640) << 0700 << int(S_IFREG) << 0600;
    // This row runs only as root, for whom chmod() would succeed, so the refusal has to come from
    // looking at the owner.
    QTest::newRow("folder of another user: refused")
        << Start{Folder::folder, 0777, true} << FixId::sshDirectoryMode << K::refused
        << FixTexts::notYourOwn(ssh) << 0777 << 0 << 0;
    QTest::newRow("file of another user: refused")
        << Start{Folder::folder, 0700, false, Keys::file, 0644, true} << FixId::authorizedKeysMode
        << K::refused << FixTexts::notYourOwn(keys) << 0700 << int(S_IFREG) << 0644;
    QTest::newRow("linked folder: refused, its target keeps 755")
        << Start{Folder::linkToFolder, 0755} << FixId::sshDirectoryMode << K::refused
        << FixTexts::isSymbolicLink(ssh) << 0755 << 0 << 0;
    QTest::newRow("linked folder: no file made in its target")
        << Start{Folder::linkToFolder, 0700} << FixId::createAuthorizedKeys << K::refused
        << FixTexts::isSymbolicLink(ssh) << 0700 << 0 << 0;
    // The type expected is the link's own, while 0644 is the mode of its target.
    QTest::newRow("linked file: refused, its target keeps 644")
        << Start{Folder::folder, 0700, false, Keys::linkToFile, 0644} << FixId::authorizedKeysMode
        << K::refused << FixTexts::isSymbolicLink(keys) << 0700 << int(S_IFLNK) << 0644;
    QTest::newRow("dangling link: refused, nothing made where it points")
        << Start{Folder::folder, 0700, false, Keys::danglingLink} << FixId::createAuthorizedKeys
        << K::refused << FixTexts::isSymbolicLink(keys) << 0700 << int(S_IFLNK) << 0;
    // A plain blocking open of a FIFO for reading waits for a writer. There is none here, so such
    // an open would hang the test.
    QTest::newRow("FIFO at authorized_keys: refused, never waited on")
        << Start{Folder::folder, 0700, false, Keys::fifo, 0644} << FixId::authorizedKeysMode
        << K::refused << FixTexts::notARegularFile(keys) << 0700 << int(S_IFIFO) << 0644;
    QTest::newRow("FIFO at authorized_keys: not replaced by a new file")
        << Start{Folder::folder, 0700, false, Keys::fifo, 0644} << FixId::createAuthorizedKeys
        << K::refused << FixTexts::notARegularFile(keys) << 0700 << int(S_IFIFO) << 0644;
    // All three numbers are 0 because fixes() judges this layout by its type and bytes instead.
    QTest::newRow("a file at ~/.ssh: refused, kept")
        << Start{Folder::regularFile, 0644} << FixId::createSshDirectory << K::refused
        << FixTexts::notAFolder(ssh) << 0 << 0 << 0;
    QTest::newRow("no folder for the file: refused, nothing made")
        << Start{Folder::missing} << FixId::createAuthorizedKeys << K::refused
        << FixTexts::folderMissing() << 0 << 0 << 0;
}

void TestFileFixes::fixes() {
    QFETCH(Start, start);
    QFETCH(FixId, fix);
    QFETCH(FixOutcome::Kind, outcome);
    QFETCH(QString, reason);
    QFETCH(int, folderMode);
    QFETCH(int, keysType);
    QFETCH(int, keysMode);
    // Skips only the rows that need chown(), before anything is built; the others run for any
    // user.
    if ((start.folderOthers || start.keysOthers) && ::geteuid() != 0)
        QSKIP("handing a file to another user needs root");

    QTemporaryDir dir;
    const QString home = dir.path();
    QVERIFY(build(home, start));
    const QString ssh = home + QStringLiteral("/.ssh");
    const QString keys = ssh + QStringLiteral("/authorized_keys");
    const QString elsewhere = home + QStringLiteral("/elsewhere");
    const bool linkedFolder = start.folder == Folder::linkToFolder;
    const bool linkedKeys = start.keys == Keys::linkToFile;
    // Must be read after build() and before the fix, since these owners are the ones expected to
    // remain.
    const Found folderBefore = lstatOf(linkedFolder ? elsewhere : ssh);
    const Found keysBefore = lstatOf(keys);

    const FixOutcome result = runFileFix(fix, home);
    QCOMPARE(result.kind, outcome);
    QCOMPARE(result.reason, reason);
    QCOMPARE(result.changed, outcome == FixOutcome::Kind::done &&
                                 reason != FixTexts::alreadyFine(FixTexts::sshFolder()));

    // The folder (a linked one's target), its mode and owner.
    const Found folder = lstatOf(linkedFolder ? elsewhere : ssh);
    // Has to come before the test for folderMode == 0: that row also expects 0, yet something does
    // exist at the path.
    if (start.folder == Folder::regularFile) {
        QCOMPARE(folder.type, mode_t(S_IFREG));
        QCOMPARE(readAll(ssh), kKeys);
    } else if (folderMode == 0) {
        QVERIFY(!folder.exists);
    } else {
        QCOMPARE(folder.type, mode_t(S_IFDIR));
        QCOMPARE(int(folder.mode), folderMode);
        // An existing folder keeps its owner; a newly created one belongs to the user running the
        // test.
        QCOMPARE(folder.owner, folderBefore.exists ? folderBefore.owner : ::geteuid());
    }
    // The link must still be a link, and no key file may have appeared behind it.
    if (linkedFolder) {
        QCOMPARE(lstatOf(ssh).type, mode_t(S_IFLNK));
        QVERIFY(!QFile::exists(elsewhere + QStringLiteral("/authorized_keys")));
    }

    // The file: type, mode (a link's target's), owner and every byte.
    const Found found = lstatOf(keys);
    QCOMPARE(int(found.type), keysType);
    if (linkedKeys) {
        const QString target = elsewhere + QStringLiteral("/keys");
        QCOMPARE(int(lstatOf(target).mode), keysMode);
        QCOMPARE(readAll(target), kKeys);
    } else if (start.keys == Keys::danglingLink) {
        QVERIFY(!QFile::exists(elsewhere + QStringLiteral("/nothing")));
    } else if (keysType != 0) {
        QCOMPARE(int(found.mode), keysMode);
        QCOMPARE(found.owner, keysBefore.exists ? keysBefore.owner : ::geteuid());
    }
    if (start.keys == Keys::file)
        QCOMPARE(readAll(keys), kKeys);
    // The row started without a file, so the fix made this one, and it must be empty.
    if (start.keys == Keys::missing && keysType == int(S_IFREG))
        QCOMPARE(readAll(keys), QByteArray());

    // A fix carried out leaves its check passing.
    if (outcome == FixOutcome::Kind::done) {
        // Each fix is measured by the check for the item it repairs; the other check may still
        // fail, as with the 0755 folder above.
        const DiagnosticStatus after =
            fix == FixId::createSshDirectory || fix == FixId::sshDirectoryMode
                ? checkSSHDirectory(home)
                : checkAuthorizedKeys(home);
        QCOMPARE(after.kind, DiagnosticStatus::Kind::passed);
    }
}

// The message is "x" throughout, so the differing offers come from the check, the kind, the
// finding and the mode.
void TestFileFixes::offers_data() {
    QTest::addColumn<CheckId>("check");
    QTest::addColumn<DiagnosticStatus>("status");
    QTest::addColumn<QList<FixId>>("fixes");
    QTest::addColumn<bool>("needsAdministrator");

    using S = DiagnosticStatus;
    QTest::newRow("passed: nothing")
        << CheckId::sshDirectory << S::passed() << QList<FixId>{} << false;
    QTest::newRow("folder missing")
        << CheckId::sshDirectory << S::fixable(QStringLiteral("x"), S::Finding::missing)
        << QList<FixId>{FixId::createSshDirectory} << false;
    // A status that carries the mode found leads to the mode fix; the next row has neither mode
    // nor finding and gets no offer.
    QTest::newRow("folder mode") << CheckId::sshDirectory
                                 << S::fixable(QStringLiteral("x"), std::optional<uint>(0777))
                                 << QList<FixId>{FixId::sshDirectoryMode} << false;
    QTest::newRow("folder unreadable: nothing to do")
        << CheckId::sshDirectory << S::fixable(QStringLiteral("x")) << QList<FixId>{} << false;
    QTest::newRow("file missing") << CheckId::authorizedKeys
                                  << S::fixable(QStringLiteral("x"), S::Finding::missing)
                                  << QList<FixId>{FixId::createAuthorizedKeys} << false;
    QTest::newRow("file mode") << CheckId::authorizedKeys
                               << S::fixable(QStringLiteral("x"), std::optional<uint>(0644))
                               << QList<FixId>{FixId::authorizedKeysMode} << false;
    QTest::newRow("server stopped")
        << CheckId::server << S::fixable(QStringLiteral("x"), S::Finding::serverStopped)
        << QList<FixId>{FixId::startServer} << false;
    QTest::newRow("server not installed: nothing to start")
        << CheckId::server << S::fixable(QStringLiteral("x"), S::Finding::serverNotInstalled)
        << QList<FixId>{} << false;
    QTest::newRow("server runs, no session: no start")
        << CheckId::server << S::fixable(QStringLiteral("x")) << QList<FixId>{} << false;
    // The one row with a failed status that still gets an offer, and the only one that needs an
    // administrator.
    QTest::newRow("remote login: the administrator's")
        << CheckId::sshDaemon << S::failed(QStringLiteral("x"))
        << QList<FixId>{FixId::enableRemoteLogin} << true;
    QTest::newRow("network: nothing")
        << CheckId::network << S::failed(QStringLiteral("x")) << QList<FixId>{} << false;
}

void TestFileFixes::offers() {
    QFETCH(CheckId, check);
    QFETCH(DiagnosticStatus, status);
    QFETCH(QList<FixId>, fixes);
    QFETCH(bool, needsAdministrator);
    const QList<FixOffer> offers = fixesFor(check, status);
    QList<FixId> ids;
    for (const FixOffer& offer : offers) {
        ids.append(offer.id);
        QCOMPARE(offer.check, check);
        QCOMPARE(offer.needsAdministrator, needsAdministrator);
        QVERIFY(!offer.commands.isEmpty());
        QVERIFY(!FixTexts::describe(offer).isEmpty());
    }
    // Compares the order as well as the ids.
    QCOMPARE(ids, fixes);

    // The checks as they run on a real home: missing folder and file give
    // the folder's fix first, each once.
    QTemporaryDir dir;
    // Only the two file checks run on the empty home. The rest are set to passed, which offers
    // nothing, so exactly two offers remain.
    QList<DiagnosticCheck> checks = initialChecks();
    for (DiagnosticCheck& row : checks) {
        if (row.check == CheckId::sshDirectory)
            row.status = checkSSHDirectory(dir.path());
        else if (row.check == CheckId::authorizedKeys)
            row.status = checkAuthorizedKeys(dir.path());
        else
            row.status = DiagnosticStatus::passed();
    }
    const QList<FixOffer> all = fixesFor(checks);
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].id, FixId::createSshDirectory);
    QCOMPARE(all[1].id, FixId::createAuthorizedKeys);
}

// The list is written by hand: a new fix id is covered only once it is added here.
void TestFileFixes::namesRoundTrip() {
    for (const FixId id :
         {FixId::createSshDirectory, FixId::sshDirectoryMode, FixId::createAuthorizedKeys,
          FixId::authorizedKeysMode, FixId::startServer, FixId::enableRemoteLogin})
        QCOMPARE(fixIdFromName(fixIdName(id)), std::optional<FixId>(id));
    // An unknown name must give no id at all, not some default fix.
    QCOMPARE(fixIdFromName(QStringLiteral("rm-rf")), std::nullopt);
}

// A call that fails is reported with its step, path and errno, and the
// user hears which item could not be changed and why.
void TestFileFixes::failureNamesItsStep() {
    // `gone` is not created, so making .ssh inside it fails with ENOENT for lack of a parent.
    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/gone");
    const ModeFixResult result = fixFolderMode(home + QStringLiteral("/.ssh"), 0700);
    QCOMPARE(result.kind, ModeFixResult::Kind::failed);
    QCOMPARE(result.failure,
             (FileStepError{FileStepError::Step::create, home + QStringLiteral("/.ssh"), ENOENT}));
    // The first call left nothing behind, so the same failure recurs here, now worded for the
    // user.
    QCOMPARE(runFileFix(FixId::createSshDirectory, home),
             FixOutcome::failed(FixTexts::couldNotChange(FixTexts::sshFolder(), ENOENT)));
}

QTEST_GUILESS_MAIN(TestFileFixes)
#include "tst_filefixes.moc"
