#pragma once

#include "platform/SystemError.h"

#include <QString>

// The listener's console lines and the protocol's status lines and bodies,
// in one place so tests can name them.
namespace PairingTexts {

// Listener
inline QString startFailed(int error) {
    return QStringLiteral("Failed to start PairingListener: ") + systemErrorText(error);
}
inline QString started(quint16 port) {
    return QStringLiteral("PairingListener started on port %1").arg(port);
}
inline QString state(const QString& description) {
    return QStringLiteral("PairingListener State: ") + description;
}
inline QString stateReady() {
    return state(QStringLiteral("ready"));
}
inline QString stateCancelled() {
    return state(QStringLiteral("cancelled"));
}
inline QString advertising(const QString& name) {
    return QStringLiteral("PairingListener advertising as: ") + name;
}

// Connections
inline QString newConnection(const QString& endpoint) {
    return QStringLiteral("[PairingListener] New connection from ") + endpoint;
}
inline QString connectionState(const QString& description) {
    return QStringLiteral("[PairingListener] Connection state: ") + description;
}
inline QString connectionReady() {
    return connectionState(QStringLiteral("ready"));
}
inline QString connectionClosing() {
    return connectionState(QStringLiteral("closing"));
}
inline QString connectionCancelled() {
    return connectionState(QStringLiteral("cancelled"));
}
inline QString receivedRequest(const QString& redactedStart) {
    return QStringLiteral("[PairingListener] Received request: ") + redactedStart +
           QStringLiteral("...");
}
inline QString noData() {
    return QStringLiteral("[PairingListener] No data received, cancelling");
}
inline QString receiveError(const QString& error) {
    return QStringLiteral("[PairingListener] Receive error: ") + error;
}
// Connections closed before they sent a whole request, counted over up to
// a second: `madeRoom` for newer connections, `idle` at the time limit.
inline QString closedWithoutRequest(int madeRoom, int idle) {
    const int total = madeRoom + idle;
    return QStringLiteral("[PairingListener] Closed %1 %2 that sent no whole request: %3 to make "
                          "room for newer ones, %4 after waiting 10 seconds")
        .arg(total)
        .arg(total == 1 ? QStringLiteral("connection") : QStringLiteral("connections"))
        .arg(madeRoom)
        .arg(idle);
}

// Pairing decisions
inline QString deniedNotPairing() {
    return QStringLiteral("Pairing Denied: Pairing mode not active");
}
inline QString deniedInvalidCode() {
    return QStringLiteral("Pairing Denied: Invalid Token");
}
// `header` is what gave the browser away: "Origin" or "Sec-Fetch-Site".
inline QString deniedFromWebPage(const QString& header) {
    return QStringLiteral("Pairing Denied: Request from a web page (%1 header)").arg(header);
}
inline QString deniedSourceRefused() {
    return QStringLiteral("Pairing Denied: Too many wrong codes from this address");
}
// An address that has used up its wrong codes for this pairing code.
inline QString sourceRefused(const QString& address, int wrongCodes) {
    return QStringLiteral("[PairingListener] Refusing pairing requests from %1 after %2 wrong "
                          "codes, until the next pairing code")
        .arg(address)
        .arg(wrongCodes);
}
inline QString pairingSuccess(const QString& device) {
    return QStringLiteral("Pairing Success! Device: ") + device;
}

// Status lines
inline QString ok() {
    return QStringLiteral("200 OK");
}
inline QString badRequest() {
    return QStringLiteral("400 Bad Request");
}
inline QString unauthorized() {
    return QStringLiteral("401 Unauthorized");
}
inline QString forbidden() {
    return QStringLiteral("403 Forbidden");
}
inline QString notFound() {
    return QStringLiteral("404 Not Found");
}
inline QString internalError() {
    return QStringLiteral("500 Internal Server Error");
}
inline QString unavailable() {
    return QStringLiteral("503 Service Unavailable");
}

// Bodies
inline QString bodyPaired() {
    return QStringLiteral("Paired Successfully");
}
inline QString bodyServerNotReady() {
    return QStringLiteral("Server not ready");
}
inline QString bodyNotPairing() {
    return QStringLiteral("Pairing mode not active");
}
inline QString bodyInvalidCode() {
    return QStringLiteral("Invalid Token");
}
inline QString bodyMissingKey() {
    return QStringLiteral("Missing Key Body");
}
inline QString bodyInvalidKey() {
    return QStringLiteral("Invalid Key Format");
}
inline QString bodyNotFound() {
    return QStringLiteral("Not Found");
}
inline QString bodyKeyNotSaved() {
    return QStringLiteral("Failed to save key");
}
inline QString bodyEncodeFailed() {
    return QStringLiteral("Failed to encode status");
}

inline QString defaultDeviceName() {
    return QStringLiteral("iPhone");
}

} // namespace PairingTexts
