// Desktop notifications, against a notification service stand-in on a
// session bus of the test's own: what each event shows, when nothing is
// shown, the "Open Settings" action, and a desktop without the service.
#include "app/desktop/DesktopNotifier.h"
#include "app/desktop/NotificationEvents.h"
#include "app/desktop/NotificationTexts.h"
#include "core/PairingSession.h"
#include "core/Preferences.h"
#include "pairing/PairingTestClient.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QByteArray kPhoneKey =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAILpX90VzMG59HNAyCn89TIlgu9j/S3X5NAVjSagGu7tX";

// The members stand in the order of Notify's arguments, because the recording fills them by
// position. The last argument, the timeout, is not kept.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

// What a notification daemon offers, recording every Notify it is sent.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // What the service claims to support. init empties it, so a test that needs actions or markup
    // has to set it before the notifier asks.
    QStringList capabilities;
    QList<NotifyCall> calls;
    // The last id handed out. init leaves it alone, so ids go on counting from test to test and a
    // test must read it here, not expect 1.
    uint lastId = 0;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // Ids follow the real protocol: a call with replacesId 0 gets the next number, say 1, and a
    // later call with replacesId 1 gets 1 again while lastId stays as it is.
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int) {
        calls.append({appName, replacesId, icon, summary, body, actions, hints});
        // As a daemon does: the replaced notification keeps its id.
        return replacesId ? replacesId : ++lastId;
    }
    // Does nothing, not even send NotificationClosed; newerReplacesShown sends that signal itself.
    void CloseNotification(uint) {}
    // Qt D-Bus sends the non-const references as further results after the returned one, which
    // makes up the four strings of the protocol: name, vendor, version and spec version.
    QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("stand-in");
    }
};

// One HTTP request to the pairing listener, served by our own event loop;
// its answer.
// From `source` (in 127.0.0.0/8) when given: one host may offer only three
// wrong codes.
QByteArray pairingRequest(quint16 port, const QString& code, const QByteArray& device,
                          const QHostAddress& source = {}) {
    // The code travels in the query, the device name in a header, and the public key is the body.
    PairingTestClient client(port,
                             {"POST /pair?token=" + code.toLatin1() +
                              " HTTP/1.1\r\nX-Device-Name: " + device + "\r\n\r\n" + kPhoneKey},
                             0, source);
    // Read only after the connection has closed, so the answer is complete.
    client.waitClosed();
    return client.received();
}

// What the real etserver writes when its port is taken, and how it ends.
const QString kBindFailure = QStringLiteral(
    "[INFO 2027-01-02 14:39:25,244 etserver-main TerminalServerMain.cpp:192] In child, about to "
    "start server.\n"
    "[WARNING 2027-01-02 14:39:25,245 etserver-main TcpSocketHandler.cpp:213] Error binding "
    "2/1/6: 98 Address already in use\n"
    "Error binding 2/1/6: 98 Address already in use\n\n"
    "[FATAL 2027-01-02 14:39:25,249 etserver-main Headers.hpp:443] Stack Trace: \n"
    "[0] 0x72d2a std::__cxx11::basic_string<char> std::operator+<char>(char const*)\n"
    "[1] 0x7fb2182a8e1a std::rethrow_exception(std::__exception_ptr::exception_ptr)\n"
    "[2] 0x7fb2182a8e85 std::terminate()\n"
    "[9] 0x7fb218445305 __libc_start_main\n"
    "Uncaught c++ exception: Error binding port 2022: 98 Address already in use\n"
    "[WARNING 2027-01-02 14:39:25,249 etserver-main Headers.hpp:443] Aborting application. "
    "Reason: Fatal log at [/build/source/src/base/Headers.hpp:443]\n");
} // namespace

class NotificationsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void notifyArguments_data();
    void notifyArguments();
    void eventsGiveNotifications_data();
    void eventsGiveNotifications();
    void nothingShown_data();
    void nothingShown();
    void meaningfulLines_data();
    void meaningfulLines();
    void serverStoppedTexts_data();
    void serverStoppedTexts();
    void newerReplacesShown();
    void actionOpensSettings();
    void withoutAServiceNothingFails();

private:
    // Looks up the connection initTestCase opened under this name; no new one is made. Signals
    // posing as the daemon's have to leave through it, so that their sender is the owner of the
    // service name.
    QDBusConnection serviceBus() const {
        return QDBusConnection(QStringLiteral("notification-service"));
    }
    // Makes the event happen through the real supervisor.
    void cause(const QString& event, ServerManager& manager, const TestWorld& world,
               const QByteArray& detail);

    QProcess m_bus;
    // Keeps the icon out of the user's real cache; the folder goes away with the test object.
    QTemporaryDir m_cache;
    FakeNotifications m_service;
};

void NotificationsTest::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("needs dbus-daemon (package dbus)");
    // The notifier writes the icon's picture there.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    // Output from the daemon means its address is known; connecting needs that line first.
    QVERIFY(m_bus.waitForReadyRead(5000));
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Before the first use of the session bus in this process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // The service on a connection of its own, as a daemon is.
    QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address),
                                                            QStringLiteral("notification-service"));
    QVERIFY(service.isConnected());
    // The object is registered before the name is taken, so a caller that sees the service also
    // finds its methods.
    QVERIFY(service.registerObject(kPath, &m_service, QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(kService));
}

void NotificationsTest::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    // False when the set-up was skipped for want of dbus-daemon.
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(3000);
    }
}

void NotificationsTest::init() {
    m_service.calls.clear();
    m_service.capabilities.clear();
}

// Knows "serverStopped" and "paired"; any other event is played as the lock-out. detail is the
// line the server prints in the first case and the phone's name in the others. A failed check in
// here returns only from this method: the test that called it carries on to its own checks.
void NotificationsTest::cause(const QString& event, ServerManager& manager, const TestWorld& world,
                              const QByteArray& detail) {
    if (event == u"serverStopped") {
        // The stand-in says its line and ends by itself.
        const ScopedEnv say("FAKE_ETSERVER_SAY", detail);
        // The 300 ms let the wait below see the server running before it goes. Without that, the
        // end might count as a failed start and not as a server that stopped.
        const ScopedEnv exit("FAKE_ETSERVER_EXIT_AFTER_MS", "300");
        const ScopedEnv killed("FAKE_ETSERVER_EXIT_SIGNAL", "9");
        // Its line is its last: it never got to listen.
        const ScopedEnv unbound("FAKE_ETSERVER_SKIP_LISTEN", "1");
        manager.startServer();
        QTRY_VERIFY(manager.isRunning());
        // Waits for the end that comes by itself. Calling stopServer here would make it a wanted
        // stop, which is not the event asked for.
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isRunning(), 10'000);
        return;
    }
    manager.startServer();
    QTRY_VERIFY(manager.isRunning());
    manager.pairingSession()->startPairing();
    QVERIFY(manager.pairingSession()->isPairing());
    // The listener's port comes from the world's config, the same one the manager was built with.
    const quint16 port = world.config().pairingPort;
    if (event == u"paired") {
        QVERIFY(pairingRequest(port, manager.pairingSession()->pairingCode(), detail)
                    .contains("200 OK"));
        // The answer to the phone and the session's record of it need not come together, so the
        // server is kept up until the device is known.
        QTRY_VERIFY(!manager.pairingSession()->lastPairedDevice().isEmpty());
    } else {
        // The code is not known in advance and might be 000000 itself; then 111111 is the wrong
        // one.
        const QString wrong = manager.pairingSession()->pairingCode() == u"000000"
                                  ? QStringLiteral("111111")
                                  : QStringLiteral("000000");
        for (int i = 0; i < PairingSession::kMaxWrongPairingCodes; ++i) {
            const QHostAddress host(quint32(0x7f00000a) + quint32(i / 3)); // 127.0.0.10 on
            QVERIFY(pairingRequest(port, wrong, detail, host).contains("401"));
        }
        // The last wrong code ends the pairing, and that is the lock-out.
        QTRY_VERIFY(!manager.pairingSession()->isPairing());
    }
    // A wanted stop, which must not be announced: eventsGiveNotifications counts exactly one call
    // after it.
    manager.stopServer();
}

void NotificationsTest::notifyArguments_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("actions");
    const QString raw = QStringLiteral("<b>bind</b> failed & \"more\"");
    // Actions are a flat list of key and label in turn, so these four strings are two actions. The
    // key "default" stands for a click on the notification itself.
    const QStringList openSettings = {QStringLiteral("default"), QStringLiteral("Open Settings"),
                                      QStringLiteral("settings"), QStringLiteral("Open Settings")};
    QTest::newRow("plain service") << QStringList() << raw << QStringList();
    // Only a service that reads markup gets the escaped form. The angle brackets and the ampersand
    // are replaced; the quotes stay as they are.
    QTest::newRow("markup: escaped, shows as written")
        << QStringList{QStringLiteral("body-markup")}
        << QStringLiteral("&lt;b&gt;bind&lt;/b&gt; failed &amp; \"more\"") << QStringList();
    QTest::newRow("actions") << QStringList{QStringLiteral("actions")} << raw << openSettings;
}

void NotificationsTest::notifyArguments() {
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    QFETCH(QStringList, actions);
    const DesktopNotification notification{QStringLiteral("A <summary> & more"),
                                           QStringLiteral("<b>bind</b> failed & \"more\"")};
    // The leading colons are needed: the test method of the same name would otherwise hide the
    // function under test. It returns Notify's eight arguments in order: name, replaced id, icon,
    // summary, body, actions, hints and timeout.
    const QVariantList arguments =
        ::notifyArguments(notification, capabilitiesFrom(capabilities), QStringLiteral("icon"));
    QCOMPARE(arguments.size(), 8);
    QCOMPARE(arguments[0].toString(), QStringLiteral("TarvikMac"));
    // 0 means that nothing is replaced; it is the value when no id is passed in.
    QCOMPARE(arguments[1].toUInt(), 0u);
    QCOMPARE(arguments[2].toString(), QStringLiteral("icon"));
    // A summary is plain text everywhere.
    QCOMPARE(arguments[3].toString(), notification.summary);
    QCOMPARE(arguments[4].toString(), body);
    QCOMPARE(arguments[5].toStringList(), actions);
    // -1 leaves the time on screen to the service.
    QCOMPARE(arguments[7].toInt(), -1);
}

// Each row names an event, what the service can do and the exact text that must arrive. The
// capabilities change the outcome twice over: without "actions" no button is sent, and with
// "body-markup" the body is escaped.
void NotificationsTest::eventsGiveNotifications_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QByteArray>("detail");
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("withActions");
    const QStringList plain;
    const QStringList actions = {QStringLiteral("actions"), QStringLiteral("body")};
    const QStringList markup = {QStringLiteral("actions"), QStringLiteral("body-markup")};
    // The summary is written out, but the body is taken from notificationFor with no device: it
    // does not depend on the name, and the row only checks that it arrives unchanged.
    QTest::newRow("a pairing") << QStringLiteral("paired") << QByteArray("Work iPhone") << actions
                               << QStringLiteral("Work iPhone is now connected")
                               << notificationFor(DesktopEvent::paired, {}).body << true;
    QTest::newRow("a pairing, service without actions")
        << QStringLiteral("paired") << QByteArray("Work iPhone") << plain
        << QStringLiteral("Work iPhone is now connected")
        << notificationFor(DesktopEvent::paired, {}).body << false;
    // The phone's name is sent with each wrong code but has no place in the summary.
    QTest::newRow("the lock-out") << QStringLiteral("lockedOut") << QByteArray("Guesser") << actions
                                  << QStringLiteral("Pairing stopped after 10 wrong codes")
                                  << notificationFor(DesktopEvent::lockedOut, {}).body << true;
    // The server's last meaningful line, and the signal that killed it.
    const QString stopped = QStringLiteral("Tarvik Server stopped unexpectedly");
    // The angle brackets and the ampersand are in the line on purpose: this service does not read
    // markup, so they must arrive as written. The next row sends the same line to one that does.
    QTest::newRow("the server died")
        << QStringLiteral("serverStopped") << QByteArray("bind failed: <port 2022> & more") << plain
        << stopped << QStringLiteral("bind failed: <port 2022> & more (killed by signal 9)")
        << false;
    QTest::newRow("the server died, a service that reads markup")
        << QStringLiteral("serverStopped") << QByteArray("bind failed: <port 2022> & more")
        << markup << stopped
        << QStringLiteral("bind failed: &lt;port 2022&gt; &amp; more (killed by signal 9)") << true;
    // Out of the whole dump only the line with the cause may be shown. The frames and the closing
    // "Aborting application" line are passed over, and "Uncaught c++ exception: " is cut from the
    // front of the chosen one.
    QTest::newRow("the server died with a stack trace")
        << QStringLiteral("serverStopped") << kBindFailure.toUtf8() << plain << stopped
        << QStringLiteral("Error binding port 2022: 98 Address already in use (killed by signal 9)")
        << false;
}

void NotificationsTest::eventsGiveNotifications() {
    QFETCH(QString, event);
    QFETCH(QByteArray, detail);
    QFETCH(QStringList, capabilities);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(bool, withActions);
    // Set before the notifier exists, so that it gets this row's answer whenever it asks.
    m_service.capabilities = capabilities;

    TestWorld world;
    ServerManager manager(world.config());
    DesktopNotifier notifier;
    // The whole path is in play: the manager's signals reach the events object, which builds a
    // notification and hands it to the first function, and the notifier sends it over the bus. The
    // second function reports no window of ours in focus, as focus would silence it.
    NotificationEvents events(
        manager, *manager.preferences(), [&](const DesktopNotification& n) { notifier.show(n); },
        [] { return false; });
    cause(event, manager, world, detail);
    QTRY_COMPARE(m_service.calls.size(), 1);
    const NotifyCall& call = m_service.calls.first();
    QCOMPARE(call.appName, QStringLiteral("TarvikMac"));
    QCOMPARE(call.summary, summary);
    QCOMPARE(call.body, body);
    // The icon is compared with what the notifier itself reports, since its value depends on the
    // cache folder. The check that it is not empty keeps two empty values from agreeing.
    QCOMPARE(call.icon, notifier.icon());
    QVERIFY(!call.icon.isEmpty());
    // Lets the desktop match the notification to the application's desktop file.
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("tarvikmac"));
    QCOMPARE(call.actions.contains(QStringLiteral("Open Settings")), withActions);
    // Nothing else came of it.
    QTest::qWait(200);
    QCOMPARE(m_service.calls.size(), 1);
}

// Each row turns on one reason for silence and leaves the others off, so a reason that stops
// working is not covered up by another.
void NotificationsTest::nothingShown_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("showNotifications");
    QTest::addColumn<bool>("windowHasFocus");
    QTest::addColumn<bool>("windowShown");
    const QString paired = QStringLiteral("paired");
    QTest::newRow("preference off") << paired << false << false << false;
    // Focus alone is enough here; windowShown stays false, so it cannot be the cause of the
    // silence.
    QTest::newRow("one of our windows has the focus") << paired << true << true << false;
    // Setup's check or Settings shows the server's failure already.
    QTest::newRow("the server died while a window of ours is open")
        << QStringLiteral("serverStopped") << true << false << true;
}

void NotificationsTest::nothingShown() {
    QFETCH(QString, event);
    QFETCH(bool, showNotifications);
    QFETCH(bool, windowHasFocus);
    QFETCH(bool, windowShown);
    TestWorld world;
    ServerManager manager(world.config());
    manager.preferences()->setShowNotifications(showNotifications);
    DesktopNotifier notifier;
    // Unlike in eventsGiveNotifications the last function is given too: it tells whether a window
    // of ours is open, focused or not.
    NotificationEvents events(
        manager, *manager.preferences(), [&](const DesktopNotification& n) { notifier.show(n); },
        [&] { return windowHasFocus; }, [&] { return windowShown; });
    // The same text serves both events in the rows, as the phone's name or as the server's last
    // line.
    cause(event, manager, world, "Work iPhone");
    // Silence cannot be polled for, so a late notification gets 300 ms to show up before the
    // count.
    QTest::qWait(300);
    QCOMPARE(m_service.calls.size(), 0);
    // The preference is stored: the next start reads it back.
    ServerManager again(world.config());
    QCOMPARE(again.preferences()->showNotifications(), showNotifications);
}

void NotificationsTest::meaningfulLines_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("line");
    // The same output as in the row that goes over the bus, here without a server, so a failure
    // points at the parsing alone.
    QTest::newRow("the real bind failure")
        << kBindFailure << QStringLiteral("Error binding port 2022: 98 Address already in use");
    // Two prefixes are removed: the "[etserver] " tag and the logger's own bracket with level,
    // time and source place.
    QTest::newRow("the logger's prefix goes")
        << QStringLiteral("[etserver] [INFO 2027-01-02 14:39:25,244 etserver-main "
                          "TerminalServer.cpp:23] Creating server")
        << QStringLiteral("Creating server");
    QTest::newRow("a plain line, surrounded by space")
        << QStringLiteral("\n  bind failed \n\n") << QStringLiteral("bind failed");
    // Neither the heading nor the frames say anything to a user, so the result is empty and the
    // caller falls back on a fixed sentence.
    QTest::newRow("frames only") << QStringLiteral("Stack Trace:\n[0] 0x1 main\n[1] 0x2 start")
                                 << QString();
    QTest::newRow("nothing") << QString() << QString();
    // 300 characters become 199 and an ellipsis, 200 in all.
    QTest::newRow("a long line is cut")
        << QString(300, u'x') << QString(199, u'x') + QStringLiteral("…");
}

void NotificationsTest::meaningfulLines() {
    QFETCH(QString, output);
    QFETCH(QString, line);
    QCOMPARE(meaningfulLine(output), line);
}

// The four rows are the combinations of a line or none with a signal or none; signal 0 stands for
// a server that exited by itself. With a line the signal is added in brackets, without one it
// becomes the sentence.
void NotificationsTest::serverStoppedTexts_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("body");
    QTest::newRow("a line, exited")
        << QStringLiteral("bind failed") << 0 << QStringLiteral("bind failed");
    QTest::newRow("a line, killed")
        << QStringLiteral("bind failed") << 6 << QStringLiteral("bind failed (killed by signal 6)");
    QTest::newRow("silent, killed")
        << QString() << 9 << QStringLiteral("It was killed by signal 9; see the log in Settings.");
    QTest::newRow("silent, exited")
        << QString() << 0
        << QStringLiteral("It wrote nothing before it ended; see the log in Settings.");
}

void NotificationsTest::serverStoppedTexts() {
    QFETCH(QString, output);
    QFETCH(int, signal);
    QFETCH(QString, body);
    const DesktopNotification notification = serverStoppedNotification(output, signal);
    QCOMPARE(notification.summary, QStringLiteral("Tarvik Server stopped unexpectedly"));
    QCOMPARE(notification.body, body);
}

void NotificationsTest::newerReplacesShown() {
    DesktopNotifier notifier;
    // Twenty pairings in a row: one notification, showing the last.
    for (int i = 1; i <= 20; ++i)
        notifier.show(notificationFor(DesktopEvent::paired, QStringLiteral("Phone %1").arg(i)));
    // The number of calls is left open on purpose: pairings that follow closely may be folded
    // together, as long as the last one is what ends up on show.
    QTRY_VERIFY(!m_service.calls.isEmpty() &&
                m_service.calls.last().summary == u"Phone 20 is now connected");
    QTest::qWait(200);
    // The id all these calls should share, read after the fixed wait so that a straggler has been
    // counted.
    const uint first = m_service.lastId;
    // Only the first call may ask for a new notification. A second 0 would leave an outdated
    // pairing on the user's screen.
    QCOMPARE(m_service.calls.first().replacesId, 0u);
    for (qsizetype i = 1; i < m_service.calls.size(); ++i)
        QCOMPARE(m_service.calls[i].replacesId, first);
    QCOMPARE(m_service.lastId, first);
    // Another event stands beside it.
    notifier.show(notificationFor(DesktopEvent::lockedOut, {}));
    QTRY_COMPARE(m_service.calls.last().summary,
                 notificationFor(DesktopEvent::lockedOut, {}).summary);
    // Each kind of event replaces only its own kind, so the lock-out must not take the place of
    // the pairing still shown.
    QCOMPARE(m_service.calls.last().replacesId, 0u);
    // Once the user closed it, the next pairing is a new one.
    QDBusMessage closed =
        QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
    // The arguments are the id and the reason, where 2 means dismissed by the user.
    closed << first << 2u;
    QVERIFY(serviceBus().send(closed));
    // The notifier shows no sign of having taken in the signal, so time is all there is to wait
    // for.
    QTest::qWait(200);
    const qsizetype before = m_service.calls.size();
    notifier.show(notificationFor(DesktopEvent::paired, QStringLiteral("Phone 21")));
    QTRY_COMPARE(m_service.calls.size(), before + 1);
    // Asking to replace a notification that is already closed could leave the user with nothing
    // new to see, so the old id must have been forgotten.
    QCOMPARE(m_service.calls.last().replacesId, 0u);
}

void NotificationsTest::actionOpensSettings() {
    // Without this capability the notifier offers no button, as the rows of notifyArguments show.
    m_service.capabilities = {QStringLiteral("actions")};
    DesktopNotifier notifier;
    QSignalSpy opened(&notifier, &DesktopNotifier::openSettingsRequested);
    notifier.show(notificationFor(DesktopEvent::paired, QStringLiteral("Work iPhone")));
    QTRY_COMPARE(m_service.calls.size(), 1);
    const uint ours = m_service.lastId;
    // The signal goes to every listener on the bus, whoever's notification was clicked; that is
    // why the id has to be checked on receipt.
    const auto invoke = [this](uint id, const QString& action) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
        signal << id << action;
        QVERIFY(serviceBus().send(signal));
    };
    // Another program's notification is none of ours.
    invoke(ours + 100, openSettingsAction());
    QTest::qWait(200);
    // Checked after a wait, because a wrongly accepted signal would otherwise be counted only
    // later.
    QCOMPARE(opened.size(), 0);
    invoke(ours, openSettingsAction());
    QTRY_COMPARE(opened.size(), 1);
    // A click on the notification itself opens them too.
    invoke(ours, QStringLiteral("default"));
    QTRY_COMPARE(opened.size(), 2);
}

void NotificationsTest::withoutAServiceNothingFails() {
    // Gives up only the name; the object and its connection stay, so the service can come back
    // with a single call.
    QVERIFY(serviceBus().unregisterService(kService));
    // Brings the name back for later tests even if a check below fails. On the normal path it is
    // back by then, and asking again changes nothing.
    const auto restore = qScopeGuard([this] { serviceBus().registerService(kService); });
    // Asks the bus itself, over the notifier's connection, so the first notification surely meets
    // a desktop without the service.
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService));
    DesktopNotifier notifier;
    // More than one, so that a notification sent after an earlier one had no taker is covered as
    // well.
    for (int i = 0; i < 3; ++i)
        notifier.show(notificationFor(DesktopEvent::lockedOut, {}));
    QTest::qWait(300);
    QCOMPARE(m_service.calls.size(), 0);
    // Once a service is back, notifications reach it.
    QVERIFY(serviceBus().registerService(kService));
    // A fresh notifier, as after a restart of the program; the first one is still alive beside it.
    DesktopNotifier later;
    later.show(notificationFor(DesktopEvent::lockedOut, {}));
    QTRY_COMPARE(m_service.calls.size(), 1);
}

QTEST_MAIN(NotificationsTest)
#include "tst_notifications.moc"
