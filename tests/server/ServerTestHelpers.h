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
