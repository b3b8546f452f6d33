#pragma once

#include "diagnostics/DiagnosticCheck.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One entry of the report's "diagnostics" array.
struct DiagnosticInfo {
    QString id;
    QString name;
    bool passed = false;
    std::optional<QString> message; // left out of the JSON when absent
    bool canFix = false;

    friend bool operator==(const DiagnosticInfo&, const DiagnosticInfo&) = default;
};

// The document the phone receives for its status request.
struct StatusResponse {
    bool ready = false;
    QList<DiagnosticInfo> diagnostics;
    QString hostname;
    QString username;
    QString ip;
    std::optional<QString> tailscaleIP; // left out of the JSON when absent
    int pairingPort = 0;

    friend bool operator==(const StatusResponse&, const StatusResponse&) = default;
};

DiagnosticInfo diagnosticInfoFor(const DiagnosticCheck& check);

// Compact UTF-8 JSON, keys in declaration order, every "/" written as "\/".
QByteArray encodeStatusResponse(const StatusResponse& response);

// Reads the same JSON back; nothing when it is not such a document or a
// required key is missing.
std::optional<StatusResponse> decodeStatusResponse(const QByteArray& json);

// The same rules for one entry on its own.
QByteArray encodeDiagnosticInfo(const DiagnosticInfo& info);
std::optional<DiagnosticInfo> decodeDiagnosticInfo(const QByteArray& json);
