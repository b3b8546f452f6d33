#include "server/ServerLogFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

QStringList serverLogsToPrune(const QList<ServerLogFile>& files, int keep) {
    static const QRegularExpression kServerLog(QStringLiteral(
        R"(^etserver-(stderr-)?\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.\d{6}(_\d+)?\.log$)"));
    QList<ServerLogFile> logs;
    for (const ServerLogFile& file : files) {
        if (kServerLog.match(file.name).hasMatch())
            logs.append(file);
    }
    // Newest first; the name (its time stamp) breaks a tie.
    std::sort(logs.begin(), logs.end(), [](const ServerLogFile& a, const ServerLogFile& b) {
        return a.modifiedMs != b.modifiedMs ? a.modifiedMs > b.modifiedMs : a.name > b.name;
    });
    QStringList prune;
    for (qsizetype i = std::max(0, keep); i < logs.size(); ++i)
        prune << logs[i].name;
    return prune;
}

int pruneServerLogs(const QString& folder, int keep) {
    QDir dir(folder);
    QList<ServerLogFile> files;
    for (const QFileInfo& info :
         dir.entryInfoList({QStringLiteral("etserver-*.log")}, QDir::Files | QDir::NoSymLinks))
        files.append({info.fileName(), info.lastModified().toMSecsSinceEpoch()});
    int removed = 0;
    for (const QString& name : serverLogsToPrune(files, keep))
        removed += dir.remove(name) ? 1 : 0;
    return removed;
}
