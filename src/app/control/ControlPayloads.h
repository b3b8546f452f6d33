#pragma once

#include "core/DeviceList.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The JSON objects carried by control replies and events, besides the
// status report (which travels exactly as the phone receives it).

// Reply to "server", "start" and "stop".
struct ServerInfo {
    bool running = false;
    qint64 port = 0;      // etserver's TCP port
    qint64 pid = 0;       // the program's own process id
    bool changed = false; // "start"/"stop": the request changed the state
    bool etserverFound = true;
    bool desktop = false; // the program shows a tray icon and windows
    // What went wrong with the last start, or what would go wrong with the
    // next (no etserver); empty when nothing is known to be wrong.
    QString startFailure;

    friend bool operator==(const ServerInfo&, const ServerInfo&) = default;
};
QByteArray encodeServerInfo(const ServerInfo& info);
std::optional<ServerInfo> decodeServerInfo(const QByteArray& json);

// Reply to "pair": what the terminal shows. The code travels only here.
struct PairingInfo {
    QString code;
    QString address;
    int pairingPort = 0;
    // How long the code works from now; the program ends the session then.
    qint64 expiresInMs = 300'000;

    friend bool operator==(const PairingInfo&, const PairingInfo&) = default;
};
QByteArray encodePairingInfo(const PairingInfo& info);
std::optional<PairingInfo> decodePairingInfo(const QByteArray& json);

// A one-member object {"<key>": text}: the log for "logs" and "follow"
// ("logs"), an added piece of it ("text"), a device name ("device").
QByteArray encodeTextField(const QString& key, const QString& text);
std::optional<QString> decodeTextField(const QByteArray& json, const QString& key);

// Reply to "devices".
struct DeviceListInfo {
    QList<DeviceEntry> devices;
    QString problem; // why the list may be incomplete; or empty

    friend bool operator==(const DeviceListInfo&, const DeviceListInfo&) = default;
};
QByteArray encodeDeviceList(const DeviceListInfo& info);
std::optional<DeviceListInfo> decodeDeviceList(const QByteArray& json);

// The JSON object of a payload, for the payloads defined elsewhere;
// nothing when it is not one.
std::optional<QJsonObject> decodeJsonObject(const QByteArray& json);
QByteArray encodeJsonObject(const QJsonObject& object);
