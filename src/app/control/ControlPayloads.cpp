#include "app/control/ControlPayloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
std::optional<QJsonObject> objectOf(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool has(const QJsonObject& object, const char* key, QJsonValue::Type type) {
    return object.value(QLatin1String(key)).type() == type;
}
} // namespace

QByteArray encodeServerInfo(const ServerInfo& info) {
    return compact({{QStringLiteral("running"), info.running},
                    {QStringLiteral("port"), info.port},
                    {QStringLiteral("pid"), info.pid},
                    {QStringLiteral("changed"), info.changed},
                    {QStringLiteral("etserverFound"), info.etserverFound},
                    {QStringLiteral("desktop"), info.desktop},
                    {QStringLiteral("startFailure"), info.startFailure}});
}

std::optional<ServerInfo> decodeServerInfo(const QByteArray& json) {
    const std::optional<QJsonObject> object = objectOf(json);
    if (!object)
        return std::nullopt;
    for (const char* key : {"running", "changed"}) {
        if (!has(*object, key, QJsonValue::Bool))
            return std::nullopt;
    }
    for (const char* key : {"port", "pid"}) {
        if (!has(*object, key, QJsonValue::Double))
            return std::nullopt;
    }
    ServerInfo info;
    info.running = object->value(QLatin1String("running")).toBool();
    info.port = object->value(QLatin1String("port")).toInteger();
    info.pid = object->value(QLatin1String("pid")).toInteger();
    info.changed = object->value(QLatin1String("changed")).toBool();
    // Absent from older programs: the server was found then.
    info.etserverFound = object->value(QLatin1String("etserverFound")).toBool(true);
    // Absent from older programs, which had no windows.
    info.desktop = object->value(QLatin1String("desktop")).toBool();
    info.startFailure = object->value(QLatin1String("startFailure")).toString();
    return info;
}

QByteArray encodePairingInfo(const PairingInfo& info) {
    return compact({{QStringLiteral("code"), info.code},
                    {QStringLiteral("address"), info.address},
                    {QStringLiteral("pairingPort"), info.pairingPort},
                    {QStringLiteral("expiresInMs"), info.expiresInMs}});
}

std::optional<PairingInfo> decodePairingInfo(const QByteArray& json) {
    const std::optional<QJsonObject> object = objectOf(json);
    if (!object || !has(*object, "code", QJsonValue::String) ||
        !has(*object, "address", QJsonValue::String) ||
        !has(*object, "pairingPort", QJsonValue::Double))
        return std::nullopt;
    PairingInfo info{object->value(QLatin1String("code")).toString(),
                     object->value(QLatin1String("address")).toString(),
                     object->value(QLatin1String("pairingPort")).toInt()};
    // Absent from older programs: their codes counted five minutes.
    if (const QJsonValue expires = object->value(QLatin1String("expiresInMs")); expires.isDouble())
        info.expiresInMs = std::max<qint64>(0, expires.toInteger());
    return info;
}

QByteArray encodeTextField(const QString& key, const QString& text) {
    return compact({{key, text}});
}

std::optional<QString> decodeTextField(const QByteArray& json, const QString& key) {
    const std::optional<QJsonObject> object = objectOf(json);
    if (!object || object->value(key).type() != QJsonValue::String)
        return std::nullopt;
    return object->value(key).toString();
}

QByteArray encodeDeviceList(const DeviceListInfo& info) {
    QJsonArray devices;
    for (const DeviceEntry& entry : info.devices) {
        devices.append(QJsonObject{{QStringLiteral("name"), entry.name},
                                   {QStringLiteral("keyType"), entry.keyType},
                                   {QStringLiteral("fingerprint"), entry.fingerprint},
                                   {QStringLiteral("pairedOn"), entry.pairedOn},
                                   {QStringLiteral("isRecorded"), entry.isRecorded},
                                   {QStringLiteral("isAuthorized"), entry.isAuthorized}});
    }
    return compact(
        {{QStringLiteral("devices"), devices}, {QStringLiteral("problem"), info.problem}});
}

std::optional<DeviceListInfo> decodeDeviceList(const QByteArray& json) {
    const std::optional<QJsonObject> object = objectOf(json);
    if (!object || !has(*object, "devices", QJsonValue::Array))
        return std::nullopt;
    DeviceListInfo info;
    info.problem = object->value(QLatin1String("problem")).toString();
    for (const QJsonValue& value : object->value(QLatin1String("devices")).toArray()) {
        const QJsonObject device = value.toObject();
        if (!has(device, "fingerprint", QJsonValue::String))
            return std::nullopt;
        info.devices.append({device.value(QLatin1String("name")).toString(),
                             device.value(QLatin1String("keyType")).toString(),
                             device.value(QLatin1String("fingerprint")).toString(),
                             device.value(QLatin1String("pairedOn")).toString(),
                             device.value(QLatin1String("isRecorded")).toBool(),
                             device.value(QLatin1String("isAuthorized")).toBool()});
    }
    return info;
}

std::optional<QJsonObject> decodeJsonObject(const QByteArray& json) {
    return objectOf(json);
}

QByteArray encodeJsonObject(const QJsonObject& object) {
    return compact(object);
}
