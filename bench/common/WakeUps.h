#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <map>

// Voluntary and involuntary switches of each of the process's threads.
inline std::map<QString, long long> contextSwitches(qint64 pid) {
    std::map<QString, long long> counts;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:"))
                counts[task] += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return counts;
}

// Wake-ups between two looks: a thread that ended meanwhile is left out
// (its count went with it), one that started counts whole.
inline long long wakeUpsBetween(const std::map<QString, long long>& before,
                                const std::map<QString, long long>& after) {
    long long total = 0;
    for (const auto& [task, count] : after) {
        const auto earlier = before.find(task);
        total += count - (earlier == before.end() ? 0 : earlier->second);
    }
    return total;
}
