#include "server/Preferences.h"
#include "server/Settings.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

class PreferencesTest : public QObject {
    Q_OBJECT
private slots:
    void defaultsAreReadButNotWritten();
    void storedValuesAreRead();
    void changeIsWrittenAtOnceAndNotified_data();
    void changeIsWrittenAtOnceAndNotified();
};

void PreferencesTest::defaultsAreReadButNotWritten() {
    TestWorld world;
    QFile::remove(world.config().settingsFile);
    const Preferences preferences(world.config());
    QCOMPARE(preferences.autoStartServer(), true);
    QCOMPARE(preferences.hasCompletedOnboarding(), false);
    QCOMPARE(preferences.launchAtLogin(), true);
    QCOMPARE(preferences.showNotifications(), true);
    QVERIFY(openSettings(world.config())->allKeys().isEmpty());
}

void PreferencesTest::storedValuesAreRead() {
    TestWorld world;
    {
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
    QSignalSpy spy(&preferences, QByteArray("2" + name + "Changed()").constData());

    preferences.setProperty(name.constData(), newValue);
    preferences.setProperty(name.constData(), newValue); // no change, no signal
    QCOMPARE(spy.count(), 1);
    QCOMPARE(preferences.property(name.constData()).toBool(), newValue);
    // Another reader of the file sees it while this object still lives.
    QCOMPARE(openSettings(world.config())->value(key).toBool(), newValue);
    QCOMPARE(Preferences(world.config()).property(name.constData()).toBool(), newValue);
}

QTEST_GUILESS_MAIN(PreferencesTest)
#include "tst_preferences.moc"
