/*
 * Exercises Preferences against settings files in a TestWorld: defaults without a file, stored
 * values, and changes that reach the disk at once and raise one signal. The later tests cover
 * paths that must not be used as settings and a write that fails; there the object keeps working
 * in memory and explains itself through saveError and the console. Separate openSettings() handles
 * and fresh Preferences objects act as outside readers.
 */
#include "core/Preferences.h"
#include "core/Settings.h"
#include "support/TestSupport.h"

#include "core/CoreTexts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class PreferencesTest : public QObject {
    Q_OBJECT
private slots:
    void defaultsAreReadButNotWritten();
    void storedValuesAreRead();
    void changeIsWrittenAtOnceAndNotified_data();
    void changeIsWrittenAtOnceAndNotified();
    void unusableFileIsLeftAlone_data();
    void unusableFileIsLeftAlone();
    void failedWriteIsReported();
};

void PreferencesTest::defaultsAreReadButNotWritten() {
    TestWorld world;
    QFile::remove(world.config().settingsFile);
    const Preferences preferences(world.config());
    QCOMPARE(preferences.autoStartServer(), true);
    QCOMPARE(preferences.hasCompletedOnboarding(), false);
    QCOMPARE(preferences.launchAtLogin(), true);
    QCOMPARE(preferences.showNotifications(), true);
    // Reading through the getters must leave no keys behind, or a default would be frozen into the
    // file as if the user had chosen it.
    QVERIFY(openSettings(world.config())->allKeys().isEmpty());
}

void PreferencesTest::storedValuesAreRead() {
    TestWorld world;
    {
        // The inner block drops this handle before Preferences is built, so no writer is still
        // open when the file is read. Each value is the opposite of its default, which tells a
        // real read from a fallback.
        auto settings = openSettings(world.config());
        settings->setValue(SettingsKeys::autoStartServer(), false);
        settings->setValue(SettingsKeys::hasCompletedOnboarding(), true);
        settings->setValue(SettingsKeys::launchAtLogin(), false);
        settings->setValue(SettingsKeys::showNotifications(), false);
    }
    const Preferences preferences(world.config());
    QCOMPARE(preferences.autoStartServer(), false);
    QCOMPARE(preferences.hasCompletedOnboarding(), true);
    QCOMPARE(preferences.launchAtLogin(), false);
    QCOMPARE(preferences.showNotifications(), false);
}

void PreferencesTest::changeIsWrittenAtOnceAndNotified_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("newValue");
    // newValue is the opposite of the default in each row. A value equal to the default would be
    // no change, and the expected signal would not come.
    QTest::newRow("autoStartServer") << SettingsKeys::autoStartServer() << false;
    QTest::newRow("hasCompletedOnboarding") << SettingsKeys::hasCompletedOnboarding() << true;
    QTest::newRow("launchAtLogin") << SettingsKeys::launchAtLogin() << false;
    QTest::newRow("showNotifications") << SettingsKeys::showNotifications() << false;
}

void PreferencesTest::changeIsWrittenAtOnceAndNotified() {
    QFETCH(QString, key);
    QFETCH(bool, newValue);
    TestWorld world;
    QFile::remove(world.config().settingsFile);
    Preferences preferences(world.config());
    const QByteArray name = key.toLatin1();
    // SIGNAL() puts the digit 2 before a signature; here it is added by hand because the name is
    // known only at run time, as in "2launchAtLoginChanged()". The key must therefore match the
    // property's name exactly.
    QSignalSpy spy(&preferences, QByteArray("2" + name + "Changed()").constData());

    preferences.setProperty(name.constData(), newValue);
    preferences.setProperty(name.constData(), newValue); // no change, no signal
    QCOMPARE(spy.count(), 1);
    QCOMPARE(preferences.property(name.constData()).toBool(), newValue);
    // Another reader of the file sees it while this object still lives.
    QCOMPARE(openSettings(world.config())->value(key).toBool(), newValue);
    QCOMPARE(Preferences(world.config()).property(name.constData()).toBool(), newValue);
}

namespace {
// The header has no closing bracket. The false below it differs from the default true, so
// autoStartServer() returning true shows that nothing was taken from this file.
const QByteArray kMalformed = "[Gene\nautoStartServer=false\n";
} // namespace

void PreferencesTest::unusableFileIsLeftAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    QTest::newRow("FIFO") << QStringLiteral("fifo") << CoreTexts::settingsNotRegular();
    QTest::newRow("folder") << QStringLiteral("folder") << CoreTexts::settingsNotRegular();
    QTest::newRow("symbolic link to a file")
        << QStringLiteral("link") << CoreTexts::settingsSymbolicLink();
    QTest::newRow("dangling symbolic link")
        << QStringLiteral("dangling") << CoreTexts::settingsSymbolicLink();
    // A file cut short mid-write: what QSettings would make of it is no
    // settings of the user's.
    QTest::newRow("truncated section header")
        << QStringLiteral("malformed") << CoreTexts::settingsUnreadable();
}

// Nothing at the path is opened, followed or replaced; the defaults serve,
// a change lasts in memory, and the console and the property say why.
void PreferencesTest::unusableFileIsLeftAlone() {
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    TestWorld world;
    const QString path = world.config().settingsFile;
    const QString target = world.path() + QStringLiteral("/elsewhere.ini");
    const QByteArray kept = "[General]\nautoStartServer=false\nsomething=else\n";
    QVERIFY(writeFile(target, kept));
    QFile::remove(path);
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(target, path));
    else if (kind == QLatin1String("malformed"))
        QVERIFY(writeFile(path, kMalformed));
    else
        QVERIFY(QFile::link(world.path() + QStringLiteral("/nothing.ini"), path));

    ConsoleCapture console;
    // On a FIFO an open for reading waits for a writer: give it one, late,
    // so a hang fails the test instead of stopping it.
    std::atomic<bool> made = false;
    // Preferences is built on its own thread because a blocking open would otherwise hang the
    // test's main thread.
    std::thread making([&world, &made] {
        const Preferences preferences(world.config());
        made = true;
    });
    for (const QDeadlineTimer limit(3000); !made && !limit.hasExpired();)
        QThread::msleep(10);
    // Read the flag before the rescue below: once the FIFO is released the constructor can finish
    // and made turns true, which would hide the hang.
    const bool madeInTime = made;
    if (!made) {
        // With O_NONBLOCK this open fails at once when no reader holds the FIFO. If one does,
        // opening and closing the writing end lets the blocked reader continue with end of file.
        const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // Join before any check that can fail: QVERIFY returns from the function, and destroying a
    // thread that is still joinable ends the process.
    making.join();
    QVERIFY(madeInTime);
    QVERIFY(!console.lines().isEmpty());

    Preferences preferences(world.config());
    QCOMPARE(preferences.autoStartServer(), true);
    const QString said = CoreTexts::settingsNotUsed(path, problem);
    QCOMPARE(preferences.saveError(), said);
    QVERIFY(console.contains(said));
    preferences.setAutoStartServer(false);
    QCOMPARE(preferences.autoStartServer(), false);
    // The target already says false, so comparing the value would prove nothing; the exact bytes,
    // with their extra key, would betray a rewrite through the link.
    QCOMPARE(readAll(target), kept);
    if (kind == QLatin1String("malformed"))
        QCOMPARE(readAll(path), kMalformed);
    QFileInfo at(path);
    QCOMPARE(at.isSymLink(), kind == QLatin1String("link") || kind == QLatin1String("dangling"));
    QVERIFY(!QFile::exists(world.path() + QStringLiteral("/nothing.ini")));
    if (kind == QLatin1String("folder"))
        QVERIFY(at.isDir());
}

// A write the file system refuses is reported, not lost in silence.
void PreferencesTest::failedWriteIsReported() {
    TestWorld world;
    AppConfig config = world.config();
    // Not a folder where the file's folder should be: even root cannot write.
    QVERIFY(writeFile(world.path() + QStringLiteral("/plain"), "x"));
    config.settingsFile = world.path() + QStringLiteral("/plain/TarvikMac.ini");
    ConsoleCapture console;
    Preferences preferences(config);
    // A settings file that cannot exist yet is no error in itself; the message comes with the
    // first write.
    QCOMPARE(preferences.saveError(), QString());
    QSignalSpy reported(&preferences, &Preferences::saveErrorChanged);
    preferences.setHasCompletedOnboarding(true);
    QCOMPARE(reported.count(), 1);
    const QString said =
        CoreTexts::settingsNotSaved(config.settingsFile, CoreTexts::settingsWriteFailed());
    QCOMPARE(preferences.saveError(), said);
    QVERIFY(console.contains(said));
    QVERIFY(preferences.hasCompletedOnboarding());
}

QTEST_GUILESS_MAIN(PreferencesTest)
#include "tst_preferences.moc"
