#include "app/desktop/ColorScheme.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The desktop portal's settings, as GNOME's and KDE's answer: the colour
// scheme wrapped in two variants.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;

    void announce(uint value) {
        scheme = value;
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection::sessionBus().send(signal);
    }

public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group != u"org.freedesktop.appearance" || key != u"color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(0u)));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

bool isDark() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}
} // namespace

// The windows follow the desktop's light or dark choice, from a portal on
// a session bus of the test's own.
class ColorSchemeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void darkAtStart();
    void followsTheDesktopWhileRunning();
    void environmentDecides_data();
    void environmentDecides();

private:
    QProcess m_bus;
    FakePortal m_portal;
    QPalette m_original;
};

void ColorSchemeTest::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("needs dbus-daemon (package dbus)");
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    QVERIFY(m_bus.waitForReadyRead(5000));
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Before the first use of the session bus in this process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.isConnected());
    QVERIFY(bus.registerObject(kPath, &m_portal, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(kService));
    m_original = QGuiApplication::palette();
    QVERIFY(!isDark());
}

void ColorSchemeTest::cleanupTestCase() {
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(3000);
    }
}

void ColorSchemeTest::init() {
    qunsetenv("TARVIKMAC_COLOR_SCHEME");
    m_portal.scheme = 0;
}

void ColorSchemeTest::cleanup() {
    QGuiApplication::setPalette(m_original);
}

void ColorSchemeTest::darkAtStart() {
    m_portal.scheme = 1;
    ColorScheme scheme;
    QSignalSpy settled(&scheme, &ColorScheme::settled);
    // Dark by the time the start goes on to show windows.
    QVERIFY(settled.wait(2000));
    QVERIFY(scheme.isSettled());
    QVERIFY(isDark());
}

void ColorSchemeTest::followsTheDesktopWhileRunning() {
    m_portal.scheme = 2;
    ColorScheme scheme;
    QTRY_VERIFY(scheme.isSettled());
    QVERIFY(!isDark());
    m_portal.announce(1);
    QTRY_VERIFY(isDark());
    m_portal.announce(0);
    QTRY_VERIFY(!isDark());
    QCOMPARE(QGuiApplication::palette().color(QPalette::Window),
             m_original.color(QPalette::Window));
}

void ColorSchemeTest::environmentDecides_data() {
    QTest::addColumn<QByteArray>("chosen");
    QTest::addColumn<uint>("portal");
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark, portal light") << QByteArray("dark") << 0u << true;
    QTest::newRow("light, portal dark") << QByteArray("light") << 1u << false;
    QTest::newRow("DARK in capitals") << QByteArray("DARK") << 0u << true;
}

void ColorSchemeTest::environmentDecides() {
    QFETCH(QByteArray, chosen);
    QFETCH(uint, portal);
    QFETCH(bool, dark);
    const ScopedEnv scheme("TARVIKMAC_COLOR_SCHEME", chosen);
    m_portal.scheme = portal;
    ColorScheme colorScheme;
    // Nothing to ask: the start goes on at once.
    QVERIFY(colorScheme.isSettled());
    QCOMPARE(isDark(), dark);
    // A choice in the environment is not overridden by the desktop.
    m_portal.announce(portal == 1 ? 0 : 1);
    QTest::qWait(200);
    QCOMPARE(isDark(), dark);
}

QTEST_MAIN(ColorSchemeTest)
#include "tst_colorscheme.moc"
