/*
 * Turns the list of fixes and the report of one ended fix into JSON bytes for the control channel,
 * and back. Each encoder has a matching decoder, and the two share key names as plain literals, so
 * a key renamed on one side must be renamed on the other. Decoding is all or nothing: a missing
 * key or wrong type gives nullopt, not a partly filled value. The code keeps no state between
 * calls.
 */
#include "app/control/FixPayloads.h"

#include "app/control/ControlPayloads.h"

#include <QJsonArray>
#include <QJsonObject>

#include <array>
#include <utility>

namespace {

// The wire names of the outcomes, read in both directions: by kind when encoding, by name when
// decoding. A kind without a row matches nothing in encodeFixReport, and decodeFixReport then
// refuses the report, so a new kind needs its row here.
constexpr std::array kOutcomes = {
    std::pair{FixOutcome::Kind::done, "done"},
    std::pair{FixOutcome::Kind::refused, "refused"},
    std::pair{FixOutcome::Kind::cancelled, "cancelled"},
    std::pair{FixOutcome::Kind::failed, "failed"},
};

} // namespace

QByteArray encodeFixList(const QList<FixEntry>& entries) {
    QJsonArray list;
    for (const FixEntry& entry : entries) {
        list.append(
            QJsonObject{{QStringLiteral("name"), entry.name},
                        {QStringLiteral("administrator"), entry.needsAdministrator},
                        {QStringLiteral("runnable"), entry.runnable},
                        {QStringLiteral("description"), entry.description},
                        {QStringLiteral("commands"), QJsonArray::fromStringList(entry.commands)}});
    }
    return encodeJsonObject({{QStringLiteral("fixes"), list}});
}

std::optional<QList<FixEntry>> decodeFixList(const QByteArray& json) {
    const std::optional<QJsonObject> object = decodeJsonObject(json);
    // An absent key reads as undefined and fails isArray() too. An empty array passes and gives an
    // empty list, which callers can tell from nullopt.
    if (!object || !object->value(QLatin1String("fixes")).isArray())
        return std::nullopt;
    QList<FixEntry> entries;
    for (const QJsonValue& value : object->value(QLatin1String("fixes")).toArray()) {
        const QJsonObject item = value.toObject();
        // Types are checked first because toString() and toBool() turn a wrong type into an empty
        // string or false without any error. An element that is no object becomes an empty object
        // above and fails here.
        if (!item.value(QLatin1String("name")).isString() ||
            !item.value(QLatin1String("administrator")).isBool() ||
            !item.value(QLatin1String("runnable")).isBool() ||
            !item.value(QLatin1String("description")).isString() ||
            !item.value(QLatin1String("commands")).isArray())
            return std::nullopt;
        FixEntry entry;
        entry.name = item.value(QLatin1String("name")).toString();
        entry.needsAdministrator = item.value(QLatin1String("administrator")).toBool();
        entry.runnable = item.value(QLatin1String("runnable")).toBool();
        entry.description = item.value(QLatin1String("description")).toString();
        // One command that is not a string rejects the whole list; an empty array is accepted.
        for (const QJsonValue& command : item.value(QLatin1String("commands")).toArray()) {
            if (!command.isString())
                return std::nullopt;
            entry.commands.append(command.toString());
        }
        entries.append(entry);
    }
    return entries;
}

QByteArray encodeFixReport(const FixReport& report) {
    QString outcome;
    for (const auto& [kind, name] : kOutcomes) {
        if (kind == report.outcome.kind)
            outcome = QLatin1String(name);
    }
    return encodeJsonObject({{QStringLiteral("outcome"), outcome},
                             {QStringLiteral("reason"), report.outcome.reason},
                             {QStringLiteral("changed"), report.outcome.changed},
                             {QStringLiteral("checkPasses"), report.checkPasses}});
}

std::optional<FixReport> decodeFixReport(const QByteArray& json) {
    const std::optional<QJsonObject> object = decodeJsonObject(json);
    if (!object || !object->value(QLatin1String("reason")).isString() ||
        !object->value(QLatin1String("changed")).isBool() ||
        !object->value(QLatin1String("checkPasses")).isBool())
        return std::nullopt;
    // Needs no type check of its own: a missing or non-string outcome becomes an empty string,
    // matches no row and ends at the last return.
    const QString outcome = object->value(QLatin1String("outcome")).toString();
    for (const auto& [kind, name] : kOutcomes) {
        if (outcome == QLatin1String(name)) {
            FixReport report;
            report.outcome = {kind, object->value(QLatin1String("reason")).toString(),
                              object->value(QLatin1String("changed")).toBool()};
            report.checkPasses = object->value(QLatin1String("checkPasses")).toBool();
            return report;
        }
    }
    return std::nullopt;
}
