#include "app/desktop/ColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {
constexpr int kPortalTimeoutMs = 500;

QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x2d, 0x2d, 0x2d);
    const QColor base(0x1f, 0x1f, 0x1f);
    const QColor text(0xec, 0xec, 0xec);
    const QColor disabledText(0x80, 0x80, 0x80);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x27, 0x27, 0x27));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3b, 0x3b, 0x3b));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x7f, 0xe0));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x4c, 0x9c, 0xff));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return palette;
}

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal's "color-scheme": 1 prefers dark, 2 prefers light, 0 no
// preference. The value arrives wrapped in one or two variants.
bool meansDark(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value.toUInt() == 1;
}

QDBusMessage portalRead() {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                       QStringLiteral("Read"));
    call << kAppearance << kColorScheme;
    return call;
}

bool isLight(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() >= 128;
}
} // namespace

ColorScheme::ColorScheme(QObject* parent)
    : QObject(parent)
    , m_platformPalette(QGuiApplication::palette()) {
    const QString chosen = qEnvironmentVariable("TARVIKMAC_COLOR_SCHEME").toLower();
    if (chosen == u"light")
        return;
    if (chosen == u"dark") {
        follow(true);
        return;
    }
    // A platform theme that is dark already, or that follows the desktop
    // itself (KDE's), needs no help.
    if (!isLight(m_platformPalette))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"),
                this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    // Asked without waiting: a portal that hangs leaves the program
    // answering, and its time limit ends the wait as no preference.
    m_settled = false;
    auto* read = new QDBusPendingCallWatcher(bus.asyncCall(portalRead(), kPortalTimeoutMs), this);
    connect(read, &QDBusPendingCallWatcher::finished, this, [this, read] {
        read->deleteLater();
        const QDBusMessage reply = read->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            follow(meansDark(reply.arguments().constFirst()));
        m_settled = true;
        emit settled();
    });
}

void ColorScheme::settingChanged(const QString& group, const QString& key,
                                 const QDBusVariant& value) {
    if (group == kAppearance && key == kColorScheme)
        follow(meansDark(value.variant()));
}

void ColorScheme::follow(bool prefersDark) {
    if (prefersDark == m_dark)
        return;
    m_dark = prefersDark;
    QGuiApplication::setPalette(prefersDark ? darkPalette() : m_platformPalette);
}
