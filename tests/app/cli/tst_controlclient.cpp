// How a command's end of the control socket tells what went wrong: as a
// value the command can tell apart, and in the words it prints, against a
// real listener that answers as each row's program would.
#include "app/cli/ControlClient.h"
#include "app/control/ControlTexts.h"
#include "platform/LocalServer.h"
#include "platform/LocalSocket.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

using namespace Qt::StringLiterals;

// Lets the table below carry the kind as a column of its own type.
Q_DECLARE_METATYPE(ControlFailure::Kind)

class ControlClientTest : public QObject {
    Q_OBJECT
private slots:
    void failures_data();
    void failures();
};

// The "what" column selects how failures() sets up the other end. Step and error are compared only
// in the cannotReach rows, so the others hold 0 there.
void ControlClientTest::failures_data() {
    using Kind = ControlFailure::Kind;
    using Step = FileStepError::Step;
    QTest::addColumn<QString>("what");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("said"); // "@" stands for the socket's path
    QTest::newRow("a file where the socket's folder belongs")
        << u"under a file"_s << Kind::cannotReach << int(Step::connect) << ENOTDIR
        << u"Cannot reach TarvikMac at @: Not a directory"_s;
    // 200 characters in the name alone exceed what a Unix socket address can hold (108 bytes on
    // Linux), so the path is turned down before any connecting.
    QTest::newRow("a path too long for a socket")
        << u"long"_s << Kind::cannotReach << int(Step::unaddressable) << ENAMETOOLONG
        << u"Cannot reach TarvikMac at @: the socket path is empty or too long"_s;
    QTest::newRow("a program that never answers")
        << u"silent"_s << Kind::noAnswer << 0 << 0 << u"TarvikMac did not answer in time."_s;
    QTest::newRow("a program that hangs up") << u"hangs up"_s << Kind::connectionLost << 0 << 0
                                             << u"The connection to TarvikMac was lost."_s;
    QTest::newRow("a reply that is no reply")
        << u"garbled"_s << Kind::badReply << 0 << 0
        << u"TarvikMac sent a reply this command does not understand."_s;
}

void ControlClientTest::failures() {
    QFETCH(QString, what);
    QFETCH(ControlFailure::Kind, kind);
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QString path = dir.path() + u"/control.socket"_s;
    LocalServer server;
    std::unique_ptr<LocalSocket> peer;
    // The accepted end is held in peer, so the connection stays open until a row closes it or the
    // test ends.
    QObject::connect(&server, &LocalServer::accepted, &server, [&](int descriptor) {
        peer = std::make_unique<LocalSocket>(descriptor, nullptr);
    });
    if (what == u"under a file"_s) {
        QVERIFY(writeFile(path, "mine\n"));
        // The path now leads through a regular file as if it were a folder, which gives ENOTDIR.
        path += u"/control.socket"_s;
    } else if (what == u"long"_s) {
        path = dir.path() + u'/' + QString(200, u'x');
    } else {
        // listen() returns a value that is true on failure, hence the negation.
        QVERIFY(!server.listen(path));
    }

    ControlClient client;
    if (kind == ControlFailure::Kind::cannotReach) {
        QCOMPARE(client.connectTo(path, 1000), ControlClient::ConnectResult::failed);
    } else {
        QCOMPARE(client.connectTo(path, 1000), ControlClient::ConnectResult::connected);
        // Runs the event loop until the listener has accepted; peer is null before that.
        QTRY_VERIFY(peer);
        if (what == u"hangs up"_s)
            peer->abort();
        else if (what == u"garbled"_s)
            peer->write("nonsense\n");
        // Client and peer share this thread, so the bytes are pushed out before request() waits
        // for them. The silent row has written nothing and uses up the 200 ms.
        peer->flush();
        QVERIFY(!client.request(ControlCommand::server, 200));
    }
    const ControlFailure failure = client.failure();
    QCOMPARE(failure.kind, kind);
    if (kind == ControlFailure::Kind::cannotReach)
        QCOMPARE(failure.reach, (FileStepError{FileStepError::Step(step), path, error}));
    // Replaced in a copy, because replace() changes the string it is called on.
    QCOMPARE(ControlTexts::controlFailure(failure), QString(said).replace(u'@', path));
}

QTEST_GUILESS_MAIN(ControlClientTest)
#include "tst_controlclient.moc"
