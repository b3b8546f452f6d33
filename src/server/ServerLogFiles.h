#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// etserver writes one log file per start into the support folder
// ("etserver-2026-01-05_10-00-00.123456_4242.log"); nothing else prunes them.
struct ServerLogFile {
    QString name;
    qint64 modifiedMs = 0;
};

// The names of etserver's log files beyond the `keep` newest; other files
// are never among them.
QStringList serverLogsToPrune(const QList<ServerLogFile>& files, int keep);

// Removes those in `folder`; how many went.
int pruneServerLogs(const QString& folder, int keep);
