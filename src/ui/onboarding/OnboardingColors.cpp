#include "ui/onboarding/OnboardingColors.h"

#include "ui/onboarding/ColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>

namespace {

struct Pair {
    const char* light;
    const char* dark;
};

// Chosen so each pairing the window uses reads well in both schemes:
// Background on Text (primary buttons), Text on Card, TextSecondary on
// Background and on Card; the system colours are deepened for light
// backgrounds, where the bright ones are hard to read.
const QHash<QString, Pair>& table() {
    static const QHash<QString, Pair> colors = {
        {QStringLiteral("Background"), {"#f5f5f7", "#1c1c1e"}},
        {QStringLiteral("Card"), {"#e6e6eb", "#2c2c2e"}},
        {QStringLiteral("Text"), {"#1d1d1f", "#f5f5f7"}},
        {QStringLiteral("TextSecondary"), {"#5c5c63", "#aeaeb2"}},
        {QStringLiteral("AccentColor"), {"#0062cc", "#4da3ff"}},
        {QStringLiteral("green"), {"#1f8a3a", "#32d74b"}},
        {QStringLiteral("red"), {"#d70015", "#ff453a"}},
        {QStringLiteral("orange"), {"#b04600", "#ff9f0a"}},
        {QStringLiteral("yellow"), {"#9a6c00", "#ffd60a"}},
        {QStringLiteral("purple"), {"#8944ab", "#bf5af2"}},
    };
    return colors;
}

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants, depending on version.
int portalValue(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint number = value.toUInt(&ok);
    return ok ? int(number) : 0;
}

} // namespace

OnboardingColors::OnboardingColors(QObject* parent)
    : QObject(parent) {
    qGuiApp->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"),
                    this, SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
        QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                           kPortalSettings, QStringLiteral("Read"));
        read << kAppearance << kColorScheme;
        // Asked without waiting: a missing or slow portal must not hold
        // the window back.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* call) {
                    const QDBusPendingReply<QVariant> reply = *call;
                    if (!reply.isError())
                        setPortalPreference(portalValue(reply.value()));
                    call->deleteLater();
                });
    }
    update();
}

QColor OnboardingColors::named(const QString& name, Scheme scheme) {
    const auto found = table().constFind(name);
    if (found == table().constEnd())
        return {};
    return QColor(QLatin1String(scheme == Scheme::dark ? found->dark : found->light));
}

bool OnboardingColors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

void OnboardingColors::onPortalSettingChanged(const QString& group, const QString& key,
                                              const QDBusVariant& value) {
    if (group == kAppearance && key == kColorScheme)
        setPortalPreference(portalValue(value.variant()));
}

void OnboardingColors::setPortalPreference(int preference) {
    m_portalPreference = preference;
    update();
}

void OnboardingColors::update() {
    const bool dark =
        prefersDarkScheme(qEnvironmentVariable("TARVIKMAC_COLOR_SCHEME"), m_portalPreference,
                          QGuiApplication::palette().color(QPalette::Window));
    const Scheme scheme = dark ? Scheme::dark : Scheme::light;
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    emit changed();
}
