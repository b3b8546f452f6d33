#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

class QDBusMessage;
class QDBusServiceWatcher;

// Which trays this session has, asked without Qt's own tray check: Qt 6.4
// decides once, at its first tray icon or check, between StatusNotifierItem
// and XEmbed, and keeps that answer for the process. A tray that comes
// later (as at log-in) would then never see the icon. So the icon is made
// only once a tray is here, and the watcher is followed as it comes, goes
// and restarts.
class TrayHosts : public QObject {
    Q_OBJECT
public:
    explicit TrayHosts(QObject* parent = nullptr);

    // The watcher's first answer is in (or it gave none in time, or there
    // is no session bus): statusNotifierHost() says what this session has.
    bool isAnswered() const { return m_answered; }

    // A StatusNotifierWatcher on the session bus with a host registered.
    bool statusNotifierHost() const { return m_statusNotifierHost; }
    // An XEmbed tray owns the X screen's tray selection.
    bool xembedTray() const;
    // Whether this display can have an XEmbed tray at all (X11).
    bool xembedPossible() const;
    bool any() const { return statusNotifierHost() || xembedTray(); }

    // Registers this process's StatusNotifierItems (Qt's icon) with the
    // watcher now on the bus, as each item does when it starts.
    void registerOurItems();

signals:
    // Once, as isAnswered() becomes true.
    void answered();
    // A tray became available (a host registered, an XEmbed tray may have).
    void trayAppeared();

private slots:
    void onHostRegistered();

private:
    void askWatcher();
    // Sends `call` over `bus` to the watcher, again after an error while the same
    // watcher is there, up to `tries` times; `done` gets the reply.
    void callWatcher(QDBusConnection bus, const QDBusMessage& call, int tries,
                     const std::function<void(const QDBusMessage&)>& done);

    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_statusNotifierHost = false;
    bool m_answered = true;
    // Counts the watcher's comings and goings: a retry for one that left
    // is dropped.
    quint64 m_watcherGeneration = 0;
};
