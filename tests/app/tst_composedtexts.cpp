// Texts built from shared pieces (a blocked session's cause and remedy, a
// taken socket file, the program's prefix, "user id") and from a failed
// file step, byte for byte, with a path that holds "%1" as a user's may: a
// piece that loses a space or fills a marker twice shows here.

#include "app/control/ControlTexts.h"
#include "diagnostics/DiagnosticTexts.h"
#include "platform/PrivateDirectory.h"
#include "server/ServerTexts.h"

#include <QTest>

#include <cerrno>

// Compares user-facing texts with their full expected wording, one table row per case. Qt Test
// runs a slot once for each row that the method of the same name plus "_data" has added. The first
// table calls the text functions itself and stores the finished strings, so its slot only
// compares; the other three store a failure's parts, and their slots build the failure and ask
// ControlTexts for the text. The type is declared to Qt's meta-type system here because
// QTest::addColumn does not compile for a type unknown to it.
Q_DECLARE_METATYPE(PrivateDirectoryProblem)

using namespace Qt::StringLiterals;

namespace {
// Filling markers one after another would go wrong with this path: in "%1 belongs to %2" the path
// brings a new %1, which the next value, "bob", would fill, giving "/tmp/bob x belongs to %2".
const QString kPath = u"/tmp/%1 x"_s;
} // namespace

// The pairs are matched by name at run time: rename a slot without its "_data" partner and its
// QFETCH finds no table.
class TestComposedTexts : public QObject {
    Q_OBJECT
private slots:
    void composed_data();
    void composed();
    void socketFileProblem_data();
    void socketFileProblem();
    void connectProblem_data();
    void connectProblem();
    void privateFolderProblem_data();
    void privateFolderProblem();
};

void TestComposedTexts::composed_data() {
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("expected");
    QTest::newRow("etterminal not on the login's PATH")
        << DiagnosticTexts::etterminalNotOnLoginPath(u"/usr/bin:/bin"_s, u"/opt/t/etterminal"_s)
        << u"No etterminal on the SSH login's PATH (/usr/bin:/bin), so the phone cannot start a "
           "session. Link TarvikMac's: sudo ln -s /opt/t/etterminal /usr/local/bin/etterminal"_s;
    // Same cause as the row above but another remedy: with no etterminal path to link to, the text
    // says to install one.
    QTest::newRow("etterminal missing")
        << DiagnosticTexts::etterminalMissing(u"/usr/bin:/bin"_s)
        << u"No etterminal on the SSH login's PATH (/usr/bin:/bin), so the phone cannot start a "
           "session. Install Eternal Terminal's etterminal in /usr/local/bin."_s;
    QTest::newRow("socket not served")
        << DiagnosticTexts::fifoNotServed(kPath)
        << u"The server does not listen on /tmp/%1 x, so the phone cannot start a session. Stop "
           "the server and start it again."_s;
    // The path stands twice in this text, in the cause and in the rm command, and its own "%1"
    // must survive in both places.
    QTest::newRow("not a socket")
        << DiagnosticTexts::fifoNotSocket(kPath)
        << u"/tmp/%1 x is not the server's socket, so the phone cannot start a session. Remove it "
           "(rm /tmp/%1 x), then stop the server and start it again."_s;
    QTest::newRow("another user's socket")
        << DiagnosticTexts::fifoOtherUser(kPath, u"bob"_s)
        << u"/tmp/%1 x belongs to bob, so the phone cannot start a session. Remove it (sudo rm "
           "/tmp/%1 x), then stop the server and start it again."_s;
    QTest::newRow("socket in use")
        << ServerTexts::etserverFifoInUse(kPath)
        << u"Another Eternal Terminal server listens on /tmp/%1 x; a second one would take its "
           "sessions, so this one does not start. Stop the other server first."_s;
    // The call passes path, then process, while the text shows the process first, so markers
    // numbered the wrong way round would show.
    QTest::newRow("socket in use by a process")
        << ServerTexts::etserverFifoInUseBy(kPath, u"4242"_s)
        << u"Another Eternal Terminal server (process 4242) listens on /tmp/%1 x; a second one "
           "would take its sessions, so this one does not start. Stop the other server first "
           "(tarvikmac stop, in the TarvikMac that runs it)."_s;
    // The logged text ends with its own newline; the console texts below have none.
    QTest::newRow("refused, logged") << ServerTexts::logFifoRefused(u"why"_s)
                                     << u"[TarvikMac] Not starting Tarvik Server: why\n"_s;
    QTest::newRow("killing") << ServerTexts::consoleKilling(42)
                             << u"[TarvikMac] Killing etserver PID 42"_s;
    QTest::newRow("force killing")
        << ServerTexts::consoleForceKilling(42) << u"[TarvikMac] Force killing etserver PID 42"_s;
    // Four digits, so an id printed with a digit grouping, such as 1,001, would fail.
    QTest::newRow("another user's request")
        << ControlTexts::replyForeignUser(1001)
        << u"connection from user id 1001 refused; this TarvikMac belongs to another user"_s;
    QTest::newRow("another user's connection")
        << ControlTexts::consoleRefusedPeer(1001)
        << u"[TarvikMac] Refused a control connection from user id 1001"_s;
    QTest::newRow("ambiguous name")
        << ControlTexts::ambiguousDevice(u"Work iPhone"_s)
        << u"More than one device is named \"Work iPhone\"; name the one to remove by its "
           "fingerprint:"_s;
    QTest::newRow("name is a fingerprint")
        << ControlTexts::nameIsAFingerprint(u"Work iPhone"_s)
        << u"\"Work iPhone\" is one device's name and another device's fingerprint; name the one "
           "to remove by its fingerprint, written with \"SHA256:\" if you left it out or without "
           "it if you wrote it:"_s;
}

void TestComposedTexts::composed() {
    QFETCH(QString, made);
    QFETCH(QString, expected);
    QCOMPARE(made, expected);
}

void TestComposedTexts::socketFileProblem_data() {
    // The step travels as a plain int, since the enum is not declared as a meta type; the slot
    // casts it back.
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("expected");
    // Error 0: the step alone explains this failure, and no system reason may follow.
    QTest::newRow("in the way") << int(FileStepError::Step::notSocket) << 0
                                << u"/tmp/%1 x is in the way and is not a socket"_s;
    // Removing gets a verb of its own; inspect, create and listen below give only the path and the
    // system's reason. Those reasons are the C library's English messages for the error numbers.
    QTest::newRow("not removed") << int(FileStepError::Step::remove) << EACCES
                                 << u"cannot remove /tmp/%1 x: Permission denied"_s;
    QTest::newRow("not inspected")
        << int(FileStepError::Step::inspect) << ENOTDIR << u"/tmp/%1 x: Not a directory"_s;
    // The step outranks the error number here: ENAMETOOLONG would read "File name too long", but
    // the text must also cover an empty path.
    QTest::newRow("no address") << int(FileStepError::Step::unaddressable) << ENAMETOOLONG
                                << u"/tmp/%1 x: the path is empty or too long for a socket"_s;
    QTest::newRow("taken") << int(FileStepError::Step::create) << EADDRINUSE
                           << u"/tmp/%1 x: Address already in use"_s;
    QTest::newRow("not listened on")
        << int(FileStepError::Step::listen) << EMFILE << u"/tmp/%1 x: Too many open files"_s;
}

void TestComposedTexts::connectProblem_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("expected");
    // Worded apart from the same step in socketFileProblem: "the socket path" comes first, so the
    // ending "for a socket" is gone.
    QTest::newRow("no address") << int(FileStepError::Step::unaddressable) << ENAMETOOLONG
                                << u"Cannot reach TarvikMac at /tmp/%1 x: the socket path is empty "
                                   "or too long"_s;
    QTest::newRow("no permission") << int(FileStepError::Step::connect) << EACCES
                                   << u"Cannot reach TarvikMac at /tmp/%1 x: Permission denied"_s;
    QTest::newRow("no socket") << int(FileStepError::Step::open) << EMFILE
                               << u"Cannot reach TarvikMac at /tmp/%1 x: Too many open files"_s;
}

void TestComposedTexts::connectProblem() {
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(QString, expected);
    // The inner braces make the same step, path and error value that socketFileProblem takes; the
    // cannotReach kind around it brings the "Cannot reach TarvikMac at" opening.
    QCOMPARE(ControlTexts::controlFailure(
                 {ControlFailure::Kind::cannotReach, {FileStepError::Step(step), kPath, error}}),
             expected);
}

void TestComposedTexts::socketFileProblem() {
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(QString, expected);
    QCOMPARE(ControlTexts::socketFileProblem({FileStepError::Step(step), kPath, error}), expected);
}

void TestComposedTexts::privateFolderProblem_data() {
    using Kind = PrivateDirectoryProblem::Kind;
    QTest::addColumn<PrivateDirectoryProblem>("problem");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not inspected") << PrivateDirectoryProblem{Kind::inspect, kPath, EACCES}
                                   << u"/tmp/%1 x: Permission denied"_s;
    QTest::newRow("not created") << PrivateDirectoryProblem{Kind::create, kPath, EROFS}
                                 << u"cannot create /tmp/%1 x: Read-only file system"_s;
    // Fields after the path are left out where the text does not use them.
    QTest::newRow("a link") << PrivateDirectoryProblem{Kind::symbolicLink, kPath}
                            << u"/tmp/%1 x is a symbolic link"_s;
    QTest::newRow("a file") << PrivateDirectoryProblem{Kind::notFolder, kPath}
                            << u"/tmp/%1 x is not a folder"_s;
    // The 0 fills the error's place so that 65534 lands in the owner's.
    QTest::newRow("another user's") << PrivateDirectoryProblem{Kind::otherOwner, kPath, 0, 65534}
                                    << u"/tmp/%1 x belongs to user id 65534"_s;
    // Two zeros stand for error and owner, so that 0770 lands in the mode. It is octal: printed as
    // decimal it would read 504, and the text must also keep the leading zero. Only the group's
    // write bit is set beyond the owner's, which already counts as other users.
    QTest::newRow("others may write")
        << PrivateDirectoryProblem{Kind::writableByOthers, kPath, 0, 0, 0770}
        << u"/tmp/%1 x may be written by other users (mode 0770)"_s;
}

void TestComposedTexts::privateFolderProblem() {
    // The type and name must match the column added in the table, or the fetch fails at run time.
    QFETCH(PrivateDirectoryProblem, problem);
    QFETCH(QString, expected);
    QCOMPARE(ControlTexts::privateFolderProblem(problem), expected);
}

QTEST_GUILESS_MAIN(TestComposedTexts)
#include "tst_composedtexts.moc"
