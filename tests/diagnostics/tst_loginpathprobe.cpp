// The login shell's answer about etterminal: found, not found, or nothing
// when the shell cannot run; and once answered and gone, the probe leaves
// nothing behind that wakes the program later.
#include "diagnostics/LoginPathProbe.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(std::optional<bool>)

namespace {
// A folder holding an executable etterminal.
bool makeEtterminalIn(const QString& folder) {
    QFile file(folder + QStringLiteral("/etterminal"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n");
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

class TestLoginPathProbe : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void answeredProbeWakesNobody();
};

void TestLoginPathProbe::answers_data() {
    QTest::addColumn<QString>("shell");
    QTest::addColumn<bool>("etterminalThere");
    QTest::addColumn<std::optional<bool>>("found");
    QTest::newRow("on the login's PATH")
        << QStringLiteral("/bin/sh") << true << std::optional(true);
    QTest::newRow("not on it") << QStringLiteral("/bin/sh") << false << std::optional(false);
    QTest::newRow("no such shell")
        << QStringLiteral("/nonexistent/shell") << true << std::optional<bool>();
}

void TestLoginPathProbe::answers() {
    QFETCH(QString, shell);
    QFETCH(bool, etterminalThere);
    QFETCH(std::optional<bool>, found);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (etterminalThere)
        QVERIFY(makeEtterminalIn(folder.path()));
    LoginPathProbe probe(shell, folder.path() + QStringLiteral(":/usr/bin:/bin"));
    QSignalSpy finished(&probe, &LoginPathProbe::finished);
    probe.start();
    // Each answer is the shell's own, never the time limit's.
    QVERIFY(finished.wait(LoginPathProbe::kTimeoutMs / 2));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<std::optional<bool>>(), found);
}

void TestLoginPathProbe::answeredProbeWakesNobody() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(makeEtterminalIn(folder.path()));
    auto* probe = new LoginPathProbe(QStringLiteral("/bin/sh"), folder.path());
    QSignalSpy finished(probe, &LoginPathProbe::finished);
    probe->start();
    QVERIFY(finished.wait(LoginPathProbe::kTimeoutMs + 1000));
    probe->deleteLater();
    QTest::qWait(100);

    // Past the probe's time limit the loop wakes only for its own end.
    int wakeUps = 0;
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this,
            [&wakeUps] { ++wakeUps; });
    QEventLoop loop;
    QTimer::singleShot(LoginPathProbe::kTimeoutMs + 500, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY2(wakeUps <= 1, qPrintable(QStringLiteral("%1 wake-ups").arg(wakeUps)));
}

QTEST_GUILESS_MAIN(TestLoginPathProbe)
#include "tst_loginpathprobe.moc"
