#pragma once

#include "pairing/KeyOffer.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The phone's request handling over plain values: no sockets, no event
// loop, so a table test and the fuzzer reach every decision.

enum class RequestRoute { status, pairing, notFound };

// The request line: the text up to its first "\r\n".
QString requestFirstLine(const QString& text);
// The last piece after splitting at "\r\n\r\n" (the whole text without one).
QString requestBody(const QString& text);
// Status requests first, then anything with "/pair", else not found.
RequestRoute routeRequest(const QString& firstLine);

// The value of header `name` (case-insensitive name, spaces and tabs
// trimmed), searched over every line; nothing when absent or empty.
std::optional<QString> extractHeader(const QString& name, const QString& text);

// The start of a request as the console may show it: every value after
// "token=" removed, then cut to 100 characters.
QString redactedRequestStart(const QString& text);

// True when the value of the request line's first "token=" begins with
// `code` (see OfferedCode.h): one request, one guess.
bool requestLineCarriesCode(const QString& firstLine, const QString& code);

// What the pairing handler reads from the supervisor for one request.
struct PairingSnapshot {
    bool hasServerManager = false;
    bool isPairing = false;
    QString pairingCode;
    // The request's source has used up its wrong codes in this session.
    bool isSourceRefused = false;
};

// The answer to one pairing request.
struct PairingDecision {
    QByteArray response;
    std::optional<QString> consoleLine;
    // Set when every check passed: what the callbacks receive.
    std::optional<KeyOffer> accepted;
    // The code was missing or wrong while pairing mode was on.
    bool wrongCode = false;
};

// The header that marks a request as a web page's: "Origin", or a
// "Sec-Fetch-Site" other than "none" (a browser sends it with every request
// a page makes, an image's without Origin too). The phone sends neither.
std::optional<QString> browserMark(const QString& text);

// A request that browserMark() finds is refused before its code is looked
// at, so a web page can neither guess nor use up the allowance.
PairingDecision decidePairingRequest(const QString& firstLine, const QString& text,
                                     const PairingSnapshot& snapshot);

// "HTTP/1.1 {status}" with a text/plain body and Connection: close.
QByteArray textResponse(const QString& status, const QString& body);
// A 200 with the JSON body and the CORS header.
QByteArray jsonResponse(const QByteArray& json);
// The answer to a status request from its encoded report; an empty
// encoding means it failed.
QByteArray httpStatusResponse(const QByteArray& encodedReport);
