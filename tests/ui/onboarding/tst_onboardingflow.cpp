#include "core/PairingEndTexts.h"
#include "core/PairingSession.h"
#include "core/Preferences.h"
#include "pairing/PairingTestClient.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"
#include "ui/onboarding/LaunchAtLogin.h"
#include "ui/onboarding/OnboardingFlow.h"
#include "ui/onboarding/SetupTexts.h"
#include <QDir>
#include <QFileInfo>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Step = OnboardingFlow::Step;

const QByteArray kKey =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGRlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD phone";

QByteArray pairRequest(const QString& code, const QByteArray& device) {
    return "POST /pair?token=" + code.toUtf8() + " HTTP/1.1\r\nX-Device-Name: " + device +
           "\r\nContent-Length: " + QByteArray::number(kKey.size()) + "\r\n\r\n" + kKey;
}

// A pairing as the phone makes it; the status line of the answer.
QByteArray pairOverHttp(quint16 port, const QString& code, const QByteArray& device) {
    PairingTestClient client(port, {pairRequest(code, device)});
    if (!client.waitClosed())
        return {};
    const QByteArray response = client.received();
    return response.left(response.indexOf("\r\n"));
}

struct FlowWorld {
    FlowWorld() {
        manager = std::make_unique<ServerManager>(world.config());
        flow.setManager(manager.get());
        flow.setPreferences(manager->preferences());
    }
    ~FlowWorld() { manager->stopServer(); }
    void toSystemCheck() {
        flow.restart();
        flow.goForward();
        flow.goForward();
    }

    TestWorld world;
    std::unique_ptr<ServerManager> manager;
    OnboardingFlow flow;
};

} // namespace

class TestOnboardingFlow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void transitions_data();
    void transitions();
    void stepEquality();
    void pairingElsewhereDoesNotMove_data();
    void pairingElsewhereDoesNotMove();
    void pairingOnThePairingPage();
    void startPairingAfterAnEarlierPairing();
    void pairingStoppedUnderThePage();
    void finishStoresAndCloses();
    void autostartFollowsThePreference();
    void autostartThatCannotBeWrittenSaysSo();

private:
    // Set once for the whole run: a variable set again per function would be
    // unset by the old value's destructor after the new one was put in place.
    QTemporaryDir m_config;
    ScopedEnv m_xdgConfig{"XDG_CONFIG_HOME", m_config.path().toUtf8()};
};

void TestOnboardingFlow::init() {
    QFile::remove(LaunchAtLogin::entryPath());
}

void TestOnboardingFlow::transitions_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("isPairing");
    QTest::newRow("opened") << QStringList{} << Step::Welcome << false;
    QTest::newRow("welcome, continue") << QStringList{u"forward"_s} << Step::Explanation << false;
    QTest::newRow("explanation, continue")
        << QStringList{u"forward"_s, u"forward"_s} << Step::SystemCheck << false;
    QTest::newRow("explanation, back")
        << QStringList{u"forward"_s, u"back"_s} << Step::Welcome << false;
    QTest::newRow("welcome, back") << QStringList{u"back"_s} << Step::Welcome << false;
    QTest::newRow("check, back") << QStringList{u"forward"_s, u"forward"_s, u"back"_s}
                                 << Step::Explanation << false;
    QTest::newRow("check passed") << QStringList{u"forward"_s, u"forward"_s, u"pair"_s}
                                  << Step::Pairing << true;
    QTest::newRow("start pairing elsewhere")
        << QStringList{u"forward"_s, u"pair"_s} << Step::Explanation << false;
    QTest::newRow("code ran out") << QStringList{u"forward"_s, u"forward"_s, u"pair"_s, u"renew"_s}
                                  << Step::Pairing << true;
    QTest::newRow("pairing page has no back")
        << QStringList{u"forward"_s, u"forward"_s, u"pair"_s, u"back"_s} << Step::Pairing << true;
    QTest::newRow("reopened on the pairing page")
        << QStringList{u"forward"_s, u"forward"_s, u"pair"_s, u"restart"_s} << Step::Welcome
        << true;
    QTest::newRow("reopened on the check page")
        << QStringList{u"forward"_s, u"forward"_s, u"restart"_s} << Step::Welcome << false;
}

void TestOnboardingFlow::transitions() {
    QFETCH(QStringList, events);
    QFETCH(Step, step);
    QFETCH(bool, isPairing);
    FlowWorld w;
    QString lastShownCode;
    QDateTime firstExpiry;
    w.flow.restart();
    for (const QString& event : events) {
        if (event == u"forward")
            w.flow.goForward();
        else if (event == u"back")
            w.flow.goBack();
        else if (event == u"pair")
            w.flow.startPairing();
        else if (event == u"renew") {
            QTest::qWait(5); // a later moment, as a real renewal is
            w.flow.issueNewCode();
        } else if (event == u"restart")
            w.flow.restart();
        if (w.flow.stepCase() == Step::Pairing) {
            lastShownCode = w.flow.pairingCode();
            if (!firstExpiry.isValid())
                firstExpiry = w.flow.pairingExpiresAt();
        }
    }
    QCOMPARE(w.flow.stepCase(), step);
    QCOMPARE(w.manager->pairingSession()->isPairing(), isPairing);
    if (events.contains(QStringLiteral("pair")) && step == Step::Pairing) {
        // The page shows the manager's code and counts down to its expiry.
        QCOMPARE(w.flow.pairingCode(), w.manager->pairingSession()->pairingCode());
        QCOMPARE(w.flow.pairingExpiresAt(), w.manager->pairingSession()->pairingExpiresAt());
        const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(w.flow.pairingExpiresAt());
        QVERIFY2(left > 290'000 && left <= 300'000, qPrintable(QString::number(left)));
        // A renewal is a new lifetime, even for a code equal to the old one.
        QCOMPARE(w.flow.pairingExpiresAt() != firstExpiry,
                 events.contains(QStringLiteral("renew")));
        QCOMPARE(w.flow.pairingCode().size(), 6);
        // One session, however many codes it showed.
        QCOMPARE(w.manager->logs().count(QStringLiteral("Pairing mode enabled")), 1);
    }
}

void TestOnboardingFlow::stepEquality() {
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc());
    const auto waiting = [base](const char* code, int expires) {
        return OnboardingStep::pairingStep(
            PairingState::waitingForDevice(QString::fromLatin1(code), base.addSecs(expires)));
    };
    QVERIFY(OnboardingStep::welcome() == OnboardingStep::welcome());
    QVERIFY(!(OnboardingStep::welcome() == OnboardingStep::explanation()));
    QVERIFY(waiting("123456", 300) == waiting("123456", 300));
    QVERIFY(!(waiting("123456", 300) == waiting("123457", 300)));
    QVERIFY(!(waiting("123456", 300) == waiting("123456", 299)));
    QVERIFY(OnboardingStep::success(QStringLiteral("A")) ==
            OnboardingStep::success(QStringLiteral("A")));
    QVERIFY(!(OnboardingStep::success(QStringLiteral("A")) ==
              OnboardingStep::success(QStringLiteral("B"))));
    const auto stopped = [](const QString& why) {
        return OnboardingStep::pairingStep(PairingState::stopped(why));
    };
    QVERIFY(!(waiting("123456", 300) == stopped(PairingEndTexts::expired())));
    QVERIFY(stopped(PairingEndTexts::expired()) == stopped(PairingEndTexts::expired()));
    QVERIFY(!(stopped(PairingEndTexts::expired()) == stopped(PairingEndTexts::cancelled())));
}

void TestOnboardingFlow::pairingElsewhereDoesNotMove_data() {
    QTest::addColumn<int>("forwards");
    QTest::addColumn<Step>("step");
    QTest::newRow("welcome") << 0 << Step::Welcome;
    QTest::newRow("explanation") << 1 << Step::Explanation;
    QTest::newRow("system check") << 2 << Step::SystemCheck;
}

void TestOnboardingFlow::pairingElsewhereDoesNotMove() {
    QFETCH(int, forwards);
    QFETCH(Step, step);
    FlowWorld w;
    w.manager->startServer();
    QTRY_VERIFY(w.manager->isRunning());
    w.flow.restart();
    for (int i = 0; i < forwards; ++i)
        w.flow.goForward();
    // The menu panel's way: a session, and the phone pairs.
    w.manager->pairingSession()->startPairing();
    QSignalSpy paired(w.manager->pairingSession(), &PairingSession::pairingSucceeded);
    QSignalSpy changes(&w.flow, &OnboardingFlow::stepChanged);
    QCOMPARE(pairOverHttp(w.world.config().pairingPort, w.manager->pairingSession()->pairingCode(),
                          "Menu Phone"),
             "HTTP/1.1 200 OK");
    QTRY_COMPARE(paired.count(), 1);
    QTest::qWait(100);
    QCOMPARE(w.flow.stepCase(), step);
    QCOMPARE(changes.count(), 0);
}

void TestOnboardingFlow::pairingOnThePairingPage() {
    FlowWorld w;
    w.manager->startServer();
    QTRY_VERIFY(w.manager->isRunning());
    w.toSystemCheck();
    w.flow.startPairing();
    QSignalSpy changes(&w.flow, &OnboardingFlow::stepChanged);
    QCOMPARE(pairOverHttp(w.world.config().pairingPort, w.flow.pairingCode(), "Work iPhone"),
             "HTTP/1.1 200 OK");
    QTRY_COMPARE(w.flow.stepCase(), Step::Success);
    QCOMPARE(w.flow.deviceName(), u"Work iPhone");
    QCOMPARE(w.flow.motion(), OnboardingFlow::Motion::Spring);
    // Straight to success: pairing mode going off on the way is no "stopped".
    QCOMPARE(changes.count(), 1);
    QTest::qWait(200);
    QCOMPARE(w.flow.stepCase(), Step::Success);
}

void TestOnboardingFlow::startPairingAfterAnEarlierPairing() {
    FlowWorld w;
    w.manager->startServer();
    QTRY_VERIFY(w.manager->isRunning());
    const quint16 port = w.world.config().pairingPort;
    w.toSystemCheck();
    w.flow.startPairing();
    QCOMPARE(pairOverHttp(port, w.flow.pairingCode(), "Work iPhone"), "HTTP/1.1 200 OK");
    QTRY_COMPARE(w.flow.stepCase(), Step::Success);
    // That pairing dropped the listener; setup again from the start, same phone.
    QTRY_VERIFY(!w.manager->pairingSession()->listener());
    w.toSystemCheck();
    w.flow.startPairing();
    QCOMPARE(w.flow.stepCase(), Step::Pairing);
    QVERIFY(w.manager->pairingSession()->isPairing());
    QVERIFY2(w.manager->pairingSession()->listener(),
             "switching pairing mode on did not bring the pairing listener back");
    QCOMPARE(pairOverHttp(port, w.flow.pairingCode(), "Work iPhone"), "HTTP/1.1 200 OK");
    QTRY_COMPARE(w.flow.stepCase(), Step::Success);
    QCOMPARE(w.flow.deviceName(), u"Work iPhone");
}

void TestOnboardingFlow::pairingStoppedUnderThePage() {
    FlowWorld w;
    w.manager->startServer();
    QTRY_VERIFY(w.manager->isRunning());
    w.toSystemCheck();
    w.flow.startPairing();
    const QString shown = w.flow.pairingCode();
    // The menu's stop: the page says so at once.
    w.manager->pairingSession()->stopPairing();
    QVERIFY(w.flow.isPairingStopped());
    QCOMPARE(w.flow.pairingEndText(), PairingEndTexts::cancelled());
    QCOMPARE(w.flow.stepCase(), Step::Pairing);
    QVERIFY(w.flow.pairingCode().isEmpty());

    w.flow.resumePairing();
    QVERIFY(!w.flow.isPairingStopped());
    QVERIFY(w.manager->pairingSession()->isPairing());
    QCOMPARE(w.flow.pairingCode(), w.manager->pairingSession()->pairingCode());
    QVERIFY(w.flow.pairingCode() != shown);
    QCOMPARE(pairOverHttp(w.world.config().pairingPort, w.flow.pairingCode(), "Back Phone"),
             "HTTP/1.1 200 OK");
    QTRY_COMPARE(w.flow.stepCase(), Step::Success);

    // The server stopped under the page: starting again brings it back.
    w.toSystemCheck();
    w.flow.startPairing();
    w.manager->stopServer();
    QVERIFY(w.flow.isPairingStopped());
    QTRY_VERIFY(!w.manager->isStopping());
    QCOMPARE(w.flow.pairingEndText(), PairingEndTexts::serverStopped());
    w.flow.resumePairing();
    // The page goes on once the launch is told, from the event loop.
    QVERIFY(w.manager->isStarting());
    QVERIFY(w.flow.isPairingStopped());
    QTRY_VERIFY(!w.flow.isPairingStopped());
    QVERIFY(w.manager->isRunning());
    QVERIFY(w.manager->pairingSession()->isPairing());
}

void TestOnboardingFlow::finishStoresAndCloses() {
    FlowWorld w;
    QSignalSpy closed(&w.flow, &OnboardingFlow::closeRequested);
    QVERIFY(!w.manager->preferences()->hasCompletedOnboarding());
    w.flow.finish();
    QCOMPARE(closed.count(), 1);
    QVERIFY(w.manager->preferences()->hasCompletedOnboarding());
    // Reopened after completion: the greeting again; finishing again keeps true.
    w.flow.restart();
    QCOMPARE(w.flow.stepCase(), Step::Welcome);
    w.flow.finish();
    QVERIFY(w.manager->preferences()->hasCompletedOnboarding());
    Preferences reread(w.world.config());
    QVERIFY(reread.hasCompletedOnboarding());
}

void TestOnboardingFlow::autostartFollowsThePreference() {
    FlowWorld w;
    const QString entry = m_config.path() + QStringLiteral("/autostart/tarvikmac.desktop");
    QCOMPARE(LaunchAtLogin::entryPath(), entry);
    QVERIFY(w.manager->preferences()->launchAtLogin());
    QVERIFY(!QFile::exists(entry));
    w.flow.finish();
    QVERIFY(QFile::exists(entry));
    const QString text = QString::fromUtf8(readAll(entry));
    QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
    QVERIFY(text.contains(QStringLiteral("\nName=TarvikMac\n")));
    QVERIFY(text.contains(QStringLiteral("\nIcon=tarvikmac\n")));
    w.manager->preferences()->setLaunchAtLogin(false);
    QVERIFY(!QFile::exists(entry));
    w.manager->preferences()->setLaunchAtLogin(true);
    QVERIFY(QFile::exists(entry));
    w.manager->preferences()->setLaunchAtLogin(false);
    w.flow.finish();
    QVERIFY(!QFile::exists(entry));
}

// A login entry that cannot be written: the box goes back to unticked, the
// page says why and stays open; unticked, Done then closes it.
void TestOnboardingFlow::autostartThatCannotBeWrittenSaysSo() {
    FlowWorld w;
    const QString folder = QFileInfo(LaunchAtLogin::entryPath()).path();
    QDir().rmpath(folder);
    QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
    // A file where the folder would be: nothing can be written under it.
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy closed(&w.flow, &OnboardingFlow::closeRequested);
    QVERIFY(w.manager->preferences()->launchAtLogin());
    w.flow.finish();
    QCOMPARE(closed.count(), 0);
    QVERIFY(!w.manager->preferences()->launchAtLogin());
    QCOMPARE(w.flow.launchAtLoginError(),
             SetupTexts::launchAtLoginNotWritten(LaunchAtLogin::entryPath()));
    w.flow.finish();
    QCOMPARE(closed.count(), 1);
    QVERIFY(w.flow.launchAtLoginError().isEmpty());
    QFile::remove(folder);
}

QTEST_GUILESS_MAIN(TestOnboardingFlow)
#include "tst_onboardingflow.moc"
