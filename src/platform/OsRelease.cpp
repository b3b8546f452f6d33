#include "platform/OsRelease.h"

#include <QFile>
#include <QStringList>

namespace {

// Values may be quoted with " or ', and inside double quotes \" \\ \$ \`
// stand for the character itself.
QString unquote(QString value) {
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        const bool isDouble = value.front() == u'"';
        value = value.mid(1, value.size() - 2);
        if (isDouble) {
            QString plain;
            for (qsizetype i = 0; i < value.size(); ++i) {
                if (value[i] == u'\\' && i + 1 < value.size())
                    ++i;
                plain += value[i];
            }
            value = plain;
        }
    }
    return value;
}

} // namespace

QString prettyNameFromOsRelease(const QString& text) {
    const QStringList lines = text.split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("PRETTY_NAME=")))
            return unquote(line.mid(12)).trimmed();
    }
    return {};
}

QString operatingSystemPrettyName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The file is a handful of short lines; a bigger one is not it.
        const QString name = prettyNameFromOsRelease(QString::fromUtf8(file.read(64 * 1024)));
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("Linux");
}
