#pragma once

#include <QObject>
#include <QTimer>

// Connections closed before they sent a whole request, counted and written
// to the console as one line at most once a second: a crowd or a slow
// attacker must not flood the console (or the journal) with a line each.
class ClosedConnectionsReport : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 1000;

    explicit ClosedConnectionsReport(QObject* parent = nullptr);
    // Writes what is still counted.
    ~ClosedConnectionsReport() override;

    // Closed to make room for a newer connection.
    void noteMadeRoom();
    // Closed after the request time limit.
    void noteIdle();
    // Writes the line now if anything is counted.
    void flush();

private:
    void noted();

    QTimer m_timer;
    int m_madeRoom = 0;
    int m_idle = 0;
};
