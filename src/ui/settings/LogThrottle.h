#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class ServerManager;

// The supervisor's log as a view should take it: at most one change every
// 100 ms however fast etserver writes (a change after a quiet spell comes
// at once), and none at all while the view is not active; it catches up
// when it becomes active. Done here, so a flood of lines runs no script.
class LogThrottle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ServerManager* source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(QString logs READ logs NOTIFY logsChanged FINAL)
public:
    static constexpr int kIntervalMs = 100;

    explicit LogThrottle(QObject* parent = nullptr);

    ServerManager* source() const { return m_source; }
    void setSource(ServerManager* source);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    // Empty while inactive.
    QString logs() const { return m_logs; }

signals:
    void sourceChanged();
    void activeChanged();
    void logsChanged();

private:
    void sourceChangedLogs();
    void timeUp();
    void take();

    QPointer<ServerManager> m_source;
    bool m_active = false;
    bool m_changedMeanwhile = false;
    QString m_logs;
    QTimer m_timer;
};
