#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// SIGTERM, up to a second for it to go, then SIGKILL. Silent when the
// process does not exist; console lines only, never the log.
void killProcess(qint32 pid);

// Runs the process-list command and returns the ids it printed, in order.
// A command that cannot run, or prints something that is not UTF-8, yields
// nothing.
QList<qint32> findEtserverProcesses(const QString& program, const QStringList& arguments);

// What a pid file holds: the id, or why it holds none.
struct PidFileContent {
    std::optional<qint32> pid;
    QString problem; // empty when the file was read and held an id
};
PidFileContent readPidFile(const QString& path);
