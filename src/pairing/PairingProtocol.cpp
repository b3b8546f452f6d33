#include "pairing/PairingProtocol.h"

#include "pairing/KeyFormat.h"
#include "pairing/NetworkText.h"
#include "pairing/OfferedCode.h"
#include "pairing/PairingTexts.h"

namespace {
const QString kLineBreak = QStringLiteral("\r\n");
const QString kHeaderEnd = QStringLiteral("\r\n\r\n");
constexpr qsizetype kLoggedCharacters = 100;

bool isSpaceOrTab(QChar c) {
    return c == u' ' || c == u'\t';
}

QString trimSpacesAndTabs(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

} // namespace

std::optional<QString> browserMark(const QString& text) {
    const QString origin = QStringLiteral("Origin");
    if (extractHeader(origin, text))
        return origin;
    // A request the user typed into the address bar says "none"; one a page
    // made (an image, a form, a script) says where it came from.
    const QString fetchSite = QStringLiteral("Sec-Fetch-Site");
    const std::optional<QString> site = extractHeader(fetchSite, text);
    if (site && site->compare(QLatin1String("none"), Qt::CaseInsensitive) != 0)
        return fetchSite;
    return std::nullopt;
}

QString requestFirstLine(const QString& text) {
    const qsizetype end = text.indexOf(kLineBreak);
    return end < 0 ? text : text.left(end);
}

QString requestBody(const QString& text) {
    // Split from the left, so a body that is itself "\r\n" stays the body.
    qsizetype start = 0;
    for (qsizetype next = text.indexOf(kHeaderEnd); next >= 0;
         next = text.indexOf(kHeaderEnd, start))
        start = next + kHeaderEnd.size();
    return text.mid(start);
}

RequestRoute routeRequest(const QString& firstLine) {
    if (firstLine.contains(QLatin1String("GET /status")))
        return RequestRoute::status;
    if (firstLine.contains(QLatin1String("/pair")))
        return RequestRoute::pairing;
    return RequestRoute::notFound;
}

std::optional<QString> extractHeader(const QString& name, const QString& text) {
    const QString prefix = name + u':';
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(kLineBreak, start);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).sliced(start, end - start);
        if (line.startsWith(prefix, Qt::CaseInsensitive)) {
            QString value = trimSpacesAndTabs(line.sliced(prefix.size()));
            if (value.isEmpty())
                return std::nullopt;
            return value;
        }
        start = end + kLineBreak.size();
    }
    return std::nullopt;
}

QString redactedRequestStart(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    qsizetype position = 0;
    while (position < text.size()) {
        const std::optional<TokenValueSpan> value = findTokenValue(text, position);
        if (!value) {
            shown += QStringView(text).sliced(position);
            break;
        }
        shown += QStringView(text).sliced(position, value->start - position);
        position = value->end;
    }
    return shown.left(kLoggedCharacters);
}

bool requestLineCarriesCode(const QString& firstLine, const QString& code) {
    return offeredCodeMatches(offeredPairingCode(firstLine), code);
}

PairingDecision decidePairingRequest(const QString& firstLine, const QString& text,
                                     const PairingSnapshot& snapshot) {
    using namespace PairingTexts;
    if (!snapshot.hasServerManager)
        return {textResponse(unavailable(), bodyServerNotReady()), std::nullopt, std::nullopt};
    if (const std::optional<QString> header = browserMark(text))
        return {textResponse(forbidden(), bodyNotPairing()), deniedFromWebPage(*header),
                std::nullopt};
    if (!snapshot.isPairing)
        return {textResponse(forbidden(), bodyNotPairing()), deniedNotPairing(), std::nullopt};
    if (snapshot.isSourceRefused)
        return {textResponse(forbidden(), bodyNotPairing()), deniedSourceRefused(), std::nullopt};
    if (!requestLineCarriesCode(firstLine, snapshot.pairingCode))
        return {textResponse(unauthorized(), bodyInvalidCode()), deniedInvalidCode(), std::nullopt,
                true};

    // Stored, logged and shown: nothing in it may act on a terminal.
    QString deviceName =
        cleanDeviceName(extractHeader(QStringLiteral("X-Device-Name"), text).value_or(QString()));
    if (deviceName.isEmpty())
        deviceName = defaultDeviceName();
    const QString body = requestBody(text);
    if (body.isEmpty())
        return {textResponse(badRequest(), bodyMissingKey()), std::nullopt, std::nullopt};
    const QString key = body.trimmed();
    if (!isOpenSshPublicKey(key))
        return {textResponse(badRequest(), bodyInvalidKey()), std::nullopt, std::nullopt};
    return {textResponse(ok(), bodyPaired()), pairingSuccess(deviceName),
            KeyOffer{key, deviceName}};
}

QByteArray textResponse(const QString& status, const QString& body) {
    const QByteArray bodyBytes = body.toUtf8();
    return "HTTP/1.1 " + status.toUtf8() + "\r\nContent-Type: text/plain\r\nContent-Length: " +
           QByteArray::number(bodyBytes.size()) + "\r\nConnection: close\r\n\r\n" + bodyBytes;
}

QByteArray jsonResponse(const QByteArray& json) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(json.size()) +
           "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n" + json;
}

QByteArray httpStatusResponse(const QByteArray& encodedReport) {
    if (encodedReport.isEmpty())
        return textResponse(PairingTexts::internalError(), PairingTexts::bodyEncodeFailed());
    return jsonResponse(encodedReport);
}
