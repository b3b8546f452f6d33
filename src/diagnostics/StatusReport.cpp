#include "diagnostics/StatusReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <utility>

using Json = nlohmann::ordered_json;

namespace {

std::string toUtf8(const QString& text) {
    return text.toStdString();
}

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The keys are fixed and distinct, so members are appended in order into
// room made up front: no lookups, no regrowth. Every status request pays
// for this.
Json objectWithRoom(size_t members) {
    Json object(Json::value_t::object);
    object.get_ref<Json::object_t&>().reserve(members);
    return object;
}

template <typename Value> void append(Json& object, const char* key, Value&& value) {
    object.get_ref<Json::object_t&>().emplace_back(key, std::forward<Value>(value));
}

Json toJson(const DiagnosticInfo& info) {
    Json object = objectWithRoom(5);
    append(object, "id", toUtf8(info.id));
    append(object, "name", toUtf8(info.name));
    append(object, "passed", info.passed);
    if (info.message)
        append(object, "message", toUtf8(*info.message));
    append(object, "canFix", info.canFix);
    return object;
}

Json toJson(const StatusResponse& response) {
    Json diagnostics(Json::value_t::array);
    auto& entries = diagnostics.get_ref<Json::array_t&>();
    entries.reserve(size_t(response.diagnostics.size()));
    for (const DiagnosticInfo& info : response.diagnostics)
        entries.push_back(toJson(info));
    Json object = objectWithRoom(7);
    append(object, "ready", response.ready);
    append(object, "diagnostics", std::move(diagnostics));
    append(object, "hostname", toUtf8(response.hostname));
    append(object, "username", toUtf8(response.username));
    append(object, "ip", toUtf8(response.ip));
    if (response.tailscaleIP)
        append(object, "tailscaleIP", toUtf8(*response.tailscaleIP));
    append(object, "pairingPort", response.pairingPort);
    return object;
}

// Compact, raw UTF-8, and every solidus escaped. Outside strings the
// document has no "/", so escaping every one in the text is exact.
QByteArray serialise(const Json& document) {
    const std::string text = document.dump(-1, ' ', false, Json::error_handler_t::replace);
    const auto slashes = std::count(text.cbegin(), text.cend(), '/');
    QByteArray bytes(qsizetype(text.size()) + qsizetype(slashes), Qt::Uninitialized);
    char* out = bytes.data();
    for (const char c : text) {
        if (c == '/')
            *out++ = '\\';
        *out++ = c;
    }
    return bytes;
}

std::optional<Json> parse(const QByteArray& bytes) {
    Json document = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    return document;
}

// Readers of the required keys: nothing when the key is missing or holds
// another type.
std::optional<QString> requiredString(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return fromUtf8(it->get_ref<const std::string&>());
}

std::optional<bool> requiredBool(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

std::optional<int> requiredInt(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<int>::max()))
            return std::nullopt;
        return int(value);
    }
    const auto value = it->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

// An optional key may be missing or null; any other type spoils the
// document. The outer optional is the verdict, the inner one the value.
std::optional<std::optional<QString>> optionalString(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<QString>();
    if (!it->is_string())
        return std::nullopt;
    return std::optional<QString>(fromUtf8(it->get_ref<const std::string&>()));
}

std::optional<DiagnosticInfo> infoFromJson(const Json& object) {
    if (!object.is_object())
        return std::nullopt;
    const auto id = requiredString(object, "id");
    const auto name = requiredString(object, "name");
    const auto passed = requiredBool(object, "passed");
    const auto message = optionalString(object, "message");
    const auto canFix = requiredBool(object, "canFix");
    if (!id || !name || !passed || !message || !canFix)
        return std::nullopt;
    return DiagnosticInfo{*id, *name, *passed, *message, *canFix};
}

std::optional<StatusResponse> responseFromJson(const Json& object) {
    const auto ready = requiredBool(object, "ready");
    const auto list = object.find("diagnostics");
    const auto hostname = requiredString(object, "hostname");
    const auto username = requiredString(object, "username");
    const auto ip = requiredString(object, "ip");
    const auto tailscaleIP = optionalString(object, "tailscaleIP");
    const auto pairingPort = requiredInt(object, "pairingPort");
    if (!ready || list == object.end() || !list->is_array() || !hostname || !username || !ip ||
        !tailscaleIP || !pairingPort)
        return std::nullopt;
    QList<DiagnosticInfo> diagnostics;
    for (const Json& entry : *list) {
        auto info = infoFromJson(entry);
        if (!info)
            return std::nullopt;
        diagnostics.append(std::move(*info));
    }
    return StatusResponse{*ready, std::move(diagnostics), *hostname,   *username,
                          *ip,    *tailscaleIP,           *pairingPort};
}

} // namespace

DiagnosticInfo diagnosticInfoFor(const DiagnosticCheck& check) {
    DiagnosticInfo info;
    info.id = check.id;
    info.name = check.name;
    info.passed = check.status.kind == DiagnosticStatus::Kind::passed;
    if (check.status.hasMessage()) {
        info.message = check.status.message;
        info.canFix = check.canAutoFix;
    }
    return info;
}

QByteArray encodeStatusResponse(const StatusResponse& response) {
    return serialise(toJson(response));
}

std::optional<StatusResponse> decodeStatusResponse(const QByteArray& json) {
    const auto document = parse(json);
    return document ? responseFromJson(*document) : std::nullopt;
}

QByteArray encodeDiagnosticInfo(const DiagnosticInfo& info) {
    return serialise(toJson(info));
}

std::optional<DiagnosticInfo> decodeDiagnosticInfo(const QByteArray& json) {
    const auto document = parse(json);
    return document ? infoFromJson(*document) : std::nullopt;
}
