// End to end: after a phone is removed, a real OpenSSH server no longer
// lets its key in, while the other phone and a key added by hand still log in.
#include "core/KeyFingerprint.h"
#include "core/PairedDevices.h"
#include "support/TestSshd.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestRemovedKeySshd : public QObject {
    Q_OBJECT
private slots:
    void removedKeyNoLongerLogsIn();
};

void TestRemovedKeySshd::removedKeyNoLongerLogsIn() {
    // Skips instead of failing where the helper reports that it cannot run a server, since the
    // test needs a real sshd.
    if (const QString why = TestSshd::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    TestWorld world;
    QVERIFY(world.isValid());
    const QString ssh = world.home() + QStringLiteral("/.ssh");
    QVERIFY(QDir().mkpath(ssh));
    const QString keyFile = ssh + QStringLiteral("/authorized_keys");
    QByteArray keys[3];
    const QString names[3] = {QStringLiteral("lost"), QStringLiteral("kept"),
                              QStringLiteral("byhand")};
    for (int i = 0; i < 3; ++i) {
        const QString path = world.path() + u'/' + names[i];
        QVERIFY(TestSshd::generateKey(path));
        keys[i] = readAll(path + QStringLiteral(".pub")).trimmed();
    }
    // The hand-added key stands first with no header; the two others each follow a dated header
    // line. That is why entries() below counts 2 devices for 3 keys.
    QVERIFY(writeFile(keyFile, keys[2] +
                                   "\n"
                                   "\n# Tarvik Terminal - Added on 2026-01-05\n" +
                                   keys[0] +
                                   "\n"
                                   "\n# Tarvik Terminal - Added on 2026-02-01\n" +
                                   keys[1] + "\n"));

    TestSshd sshd;
    QVERIFY2(sshd.start(world.path(), keyFile), sshd.output().constData());
    QByteArray output;
    // All three keys must log in first. Otherwise the refusal after the removal could come from a
    // bad key or a broken server setup.
    for (const QString& name : names)
        QVERIFY2(sshd.logsIn(world.path() + u'/' + name, &output), output.constData());

    PairedDevices devices(world.config());
    QCOMPARE(devices.entries().size(), 2);
    const QString lost = keyIdentity(keys[0])->fingerprint;
    // The server is not restarted after this: sshd reads authorized_keys at each login attempt, so
    // the removal has to take effect on the next one.
    QCOMPARE(devices.remove(lost).kind, DeviceRemoval::Kind::removed);

    QVERIFY2(!sshd.logsIn(world.path() + QStringLiteral("/lost"), &output),
             "the removed key still logs in");
    // These two logins show that the refusal concerns the one key, and is not sshd rejecting the
    // rewritten file as a whole.
    QVERIFY2(sshd.logsIn(world.path() + QStringLiteral("/kept"), &output), output.constData());
    QVERIFY2(sshd.logsIn(world.path() + QStringLiteral("/byhand"), &output), output.constData());
}

QTEST_GUILESS_MAIN(TestRemovedKeySshd)
#include "tst_removedkeysshd.moc"
