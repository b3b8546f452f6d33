#pragma once

#include "server/ServerManager.h"

#include <QStringList>
#include <QTest>

// The log as lines, without the final empty piece.
inline QStringList logLines(const ServerManager& manager) {
    QStringList lines = manager.logs().split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Index of the first log line starting with `prefix`, or -1.
inline qsizetype logIndex(const ServerManager& manager, const QString& prefix) {
    const QStringList lines = logLines(manager);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(prefix))
            return i;
    }
    return -1;
}

// Waits until the stand-in reports that it listens: the server is up.
inline bool waitUntilListening(const ServerManager& manager, int timeoutMs = 5000) {
    return QTest::qWaitFor(
        [&] { return manager.logs().contains(QStringLiteral("] Listening on")); }, timeoutMs);
}

// Waits until the log says the server ended.
inline bool waitForExit(const ServerManager& manager, int timeoutMs = 5000) {
    return QTest::qWaitFor(
        [&] { return manager.logs().contains(QStringLiteral("[TarvikMac] Server exited")); },
        timeoutMs);
}

// A stop, and the wait for its end on the event loop; false when the
// server still runs after `timeoutMs`.
inline bool stopAndWait(ServerManager& manager, int timeoutMs = 5000) {
    manager.stopServer();
    return QTest::qWaitFor([&] { return !manager.isRunning() && !manager.isStopping(); },
                           timeoutMs);
}

// The quit path's stop, and the wait for its end on the event loop.
inline bool stopForQuitAndWait(ServerManager& manager, int timeoutMs = 5000) {
    manager.stopServerForQuit();
    return QTest::qWaitFor([&] { return manager.isQuitStopFinished(); }, timeoutMs);
}

// Waits until the stray servers found at construction are gone.
inline bool waitForCleanup(const ServerManager& manager, int timeoutMs = 15000) {
    return QTest::qWaitFor([&] { return !manager.isCleaningUp(); }, timeoutMs);
}
