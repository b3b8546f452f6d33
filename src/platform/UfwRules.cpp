#include "platform/UfwRules.h"

#include <QFile>

namespace {

// The value of `key` in a shell-style assignment file, quotes removed.
QString valueOf(const QString& text, QLatin1StringView key) {
    QString value;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(key) || line.mid(key.size()).trimmed().isEmpty() ||
            line.mid(key.size()).trimmed().front() != u'=')
            continue;
        QStringView v = line.mid(line.indexOf(u'=') + 1).trimmed();
        if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        value = v.toString(); // the last assignment wins, as in a shell
    }
    return value;
}

bool portListHas(QStringView list, quint16 port) {
    if (list == u"any")
        return true;
    for (QStringView part : list.split(u',')) {
        const qsizetype colon = part.indexOf(u':');
        bool ok = false, ok2 = false;
        if (colon < 0) {
            if (part.toUShort(&ok) == port && ok)
                return true;
            continue;
        }
        const uint low = part.left(colon).toUInt(&ok);
        const uint high = part.mid(colon + 1).toUInt(&ok2);
        if (ok && ok2 && low <= port && port <= high)
            return true;
    }
    return false;
}

enum class Verdict { none, open, closed };

// The first rule that matches the port decides, as iptables does.
Verdict verdictOf(const QString& rules, const FirewallPort& port) {
    static const QString tuple = QStringLiteral("### tuple ###");
    for (QStringView line : QStringView(rules).split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(tuple))
            continue;
        const QList<QStringView> fields =
            line.mid(tuple.size()).trimmed().split(u' ', Qt::SkipEmptyParts);
        // action proto dport dst sport src [app names] direction
        if (fields.size() < 6 || fields.last() != u"in")
            continue;
        const QStringView action = fields[0];
        const QStringView proto = fields[1];
        if (proto != u"any" && proto != port.protocol)
            continue;
        if (!portListHas(fields[2], port.number))
            continue;
        if (action.startsWith(u"allow") || action.startsWith(u"limit"))
            return Verdict::open;
        return Verdict::closed;
    }
    return Verdict::none;
}

std::optional<QString> readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // These files are a few kilobytes; more is not ufw's.
    return QString::fromUtf8(file.read(1 << 20));
}

} // namespace

bool ufwEnabled(const QString& confText) {
    return valueOf(confText, QLatin1StringView("ENABLED")).compare(u"yes", Qt::CaseInsensitive) ==
           0;
}

std::optional<UfwFinding> ufwFinding(const QString& confText, const QString& defaultsText,
                                     const std::optional<QString>& rules,
                                     const QList<FirewallPort>& wanted) {
    if (!ufwEnabled(confText))
        return std::nullopt;
    const QString policy = valueOf(defaultsText, QLatin1StringView("DEFAULT_INPUT_POLICY"));
    // ufw's own default when the file says nothing is to drop.
    const bool policyOpens = policy.compare(u"ACCEPT", Qt::CaseInsensitive) == 0;
    UfwFinding finding;
    finding.rulesRead = rules.has_value();
    for (const FirewallPort& port : wanted) {
        const Verdict verdict = rules ? verdictOf(*rules, port) : Verdict::none;
        if (verdict == Verdict::closed || (verdict == Verdict::none && !policyOpens))
            finding.closed << port;
    }
    return finding;
}

std::optional<UfwFinding> readUfwFinding(const UfwFiles& files, const QList<FirewallPort>& wanted) {
    const std::optional<QString> conf = readText(files.conf);
    if (!conf)
        return std::nullopt;
    std::optional<QString> rules;
    for (const QString& path : files.rules) {
        const std::optional<QString> text = readText(path);
        if (!text) {
            rules.reset();
            break;
        }
        rules = rules.value_or(QString()) + *text + u'\n';
    }
    return ufwFinding(*conf, readText(files.defaults).value_or(QString()), rules, wanted);
}
