#include "app/desktop/TrayHosts.h"

#include "app/AppLogging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// A watcher takes its name on the bus before it serves its object, so a
// call just after the name appears can fail; it is tried again for a while
// (long enough for a busy machine) as long as that watcher stays.
constexpr int kWatcherRetryMs = 200;
constexpr int kWatcherTries = 100;
// How long the start waits for the watcher's first answer.
constexpr int kFirstAnswerMs = 2000;
// Qt numbers its tray icons' connections from 1; we make one.
constexpr int kMaxQtIcons = 4;

QDBusMessage hostQuery() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

bool hostRegisteredIn(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

xcb_connection_t* xcbConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
// The screen DISPLAY names (":1.2" is screen 2), whose tray Qt docks in.
int screenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon);
    return colon >= 0 && dot > colon ? display.mid(dot + 1).toInt() : 0;
}
} // namespace

TrayHosts::TrayHosts(QObject* parent)
    : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_watcher = new QDBusServiceWatcher(kWatcherService, bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                m_statusNotifierHost = false;
                ++m_watcherGeneration;
                if (newOwner.isEmpty())
                    return;
                qCDebug(appLog) << "A StatusNotifierWatcher started";
                // Qt tries too, once, and so loses the race with a
                // watcher still starting; a second one of the same item
                // is harmless.
                registerOurItems();
                askWatcher();
            });
    bus.connect(kWatcherService, kWatcherPath, kWatcherInterface,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onHostRegistered()));
    // What the program shows at start depends on the answer: the start
    // waits for answered(), with the event loop running meanwhile, up to
    // the time limit for a watcher that never answers.
    m_answered = false;
    const quint64 generation = m_watcherGeneration;
    auto* first = new QDBusPendingCallWatcher(bus.asyncCall(hostQuery(), kFirstAnswerMs), this);
    connect(first, &QDBusPendingCallWatcher::finished, this, [this, first, generation] {
        first->deleteLater();
        // A watcher that came or went meanwhile has been asked again.
        if (generation == m_watcherGeneration && hostRegisteredIn(first->reply()))
            m_statusNotifierHost = true;
        m_answered = true;
        emit answered();
    });
}

bool TrayHosts::xembedTray() const {
    xcb_connection_t* connection = xcbConnection();
    if (!connection)
        return false;
    const QByteArray name =
        QByteArrayLiteral("_NET_SYSTEM_TRAY_S") + QByteArray::number(screenNumber());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, true, name.size(), name.constData()), nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                      nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool TrayHosts::xembedPossible() const {
    return xcbConnection() != nullptr;
}

void TrayHosts::registerOurItems() {
    // Qt's icon talks over a connection of its own, named
    // "org.kde.StatusNotifierItem-" {pid} "-" {n}, and registers by that
    // connection's unique bus name.
    const QString prefix =
        QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    for (int n = 1; n <= kMaxQtIcons; ++n) {
        const QDBusConnection bus(prefix + QString::number(n));
        if (!bus.isConnected() || !bus.objectRegisteredAt(QStringLiteral("/StatusNotifierItem")))
            continue;
        QDBusMessage call =
            QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherInterface,
                                           QStringLiteral("RegisterStatusNotifierItem"));
        call << bus.baseService();
        callWatcher(bus, call, kWatcherTries, [](const QDBusMessage&) {});
    }
}

void TrayHosts::callWatcher(QDBusConnection bus, const QDBusMessage& call, int tries,
                            const std::function<void(const QDBusMessage&)>& done) {
    const quint64 generation = m_watcherGeneration;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, bus, pending, call, tries, done, generation] {
                pending->deleteLater();
                const QDBusMessage reply = pending->reply();
                if (reply.type() == QDBusMessage::ReplyMessage) {
                    done(reply);
                    return;
                }
                if (tries <= 1 || generation != m_watcherGeneration)
                    return;
                QTimer::singleShot(kWatcherRetryMs, this,
                                   [this, bus, call, tries, done, generation] {
                                       if (generation == m_watcherGeneration)
                                           callWatcher(bus, call, tries - 1, done);
                                   });
            });
}

void TrayHosts::onHostRegistered() {
    if (std::exchange(m_statusNotifierHost, true))
        return;
    qCDebug(appLog) << "A StatusNotifierItem host registered";
    emit trayAppeared();
}

void TrayHosts::askWatcher() {
    callWatcher(QDBusConnection::sessionBus(), hostQuery(), kWatcherTries,
                [this](const QDBusMessage& reply) {
                    if (hostRegisteredIn(reply))
                        onHostRegistered();
                });
}
