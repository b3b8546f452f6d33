// Raw bytes in, response bytes out: framing across arbitrary segments,
// decoding, routing, the pairing checks and the response text, with the
// invariants every answer must keep.
#include "pairing/KeyFormat.h"
#include "pairing/NetworkText.h"
#include "pairing/OfferedCode.h"
#include "pairing/PairingProtocol.h"
#include "pairing/PairingTexts.h"
#include "pairing/RequestAssembler.h"
#include "pairing/RequestRouter.h"
#include "platform/Utf8.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {
const QString kCode = QStringLiteral("012345");
const QByteArray kReport = R"({"ready":false,"diagnostics":[],"hostname":"h","username":"u",)"
                           R"("ip":"127.0.0.1","pairingPort":8080})";

void require(bool condition) {
    if (!condition)
        std::abort();
}

// Status line, the fixed headers and a Content-Length that matches.
void checkResponse(const QByteArray& response) {
    require(response.startsWith("HTTP/1.1 "));
    const qsizetype end = response.indexOf("\r\n\r\n");
    require(end > 0);
    const QByteArray headers = response.left(end);
    const qsizetype at = headers.indexOf("\r\nContent-Length: ");
    require(at > 0);
    const qsizetype valueStart = at + qsizetype(sizeof("\r\nContent-Length: ") - 1);
    const qsizetype valueEnd = headers.indexOf("\r\n", valueStart);
    require(valueEnd > valueStart);
    bool ok = false;
    const qsizetype length = headers.mid(valueStart, valueEnd - valueStart).toLongLong(&ok);
    require(ok && length == response.size() - end - 4);
    require(headers.endsWith("\r\nConnection: close"));
}

void checkRedaction(const QString& shown) {
    require(shown.size() <= 100);
    const QLatin1String marker("token=");
    for (qsizetype i = shown.indexOf(marker); i >= 0; i = shown.indexOf(marker, i + 1)) {
        const qsizetype next = i + marker.size();
        require(next == shown.size() || shown[next] == u' ' || shown[next] == u'&' ||
                shown[next] == u'\r' || shown[next] == u'\n');
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // First byte: the supervisor's state; second: how the bytes are split.
    const PairingSnapshot snapshot{(data[0] & 1) != 0, (data[0] & 2) != 0, kCode};
    const size_t segment = size_t(data[1]) + 1;
    const QByteArrayView raw(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    RequestAssembler assembler;
    for (qsizetype offset = 0; offset < raw.size() && !assembler.isComplete();
         offset += qsizetype(segment)) {
        assembler.append(
            raw.sliced(offset, std::min<qsizetype>(qsizetype(segment), raw.size() - offset)));
    }
    require(assembler.bytes().size() <= RequestAssembler::kMaxRequestBytes);
    require(raw.startsWith(assembler.bytes()));

    const std::optional<QString> text = decodeUtf8Strict(assembler.bytes());
    if (!text || text->isEmpty())
        return 0;
    checkRedaction(redactedRequestStart(*text));
    // What the console shows of a request is one line with no control characters.
    const QString shown = escapeControlCharacters(redactedRequestStart(*text));
    require(removeControlCharacters(shown) == shown);

    const QString firstLine = requestFirstLine(*text);
    const RequestPlan plan = planRequest(*text, snapshot);
    const PairingDecision& decision = plan.decision;
    // A status request is answered with the report; everything else here.
    const QByteArray response =
        plan.route == RequestRoute::status ? httpStatusResponse(kReport) : decision.response;
    if (decision.accepted) {
        const QString& key = decision.accepted->publicKey;
        require(plan.route == RequestRoute::pairing);
        require(snapshot.hasServerManager && snapshot.isPairing);
        // Only the first code offered counts.
        require(offeredPairingCode(firstLine).startsWith(kCode));
        require(isOpenSshPublicKey(key));
        require(key.startsWith(QLatin1String("ssh-ed25519 ")) ||
                key.startsWith(QLatin1String("ssh-rsa ")));
        require(!key.contains(u'\n') && !key.contains(u'\r'));
        const QString& device = decision.accepted->deviceName;
        require(!device.isEmpty());
        require(removeControlCharacters(device) == device);
    }
    // A refusal never echoes the code (an accepted device may name itself anything).
    if (decision.consoleLine && !decision.accepted)
        require(!decision.consoleLine->contains(QStringLiteral("token=") + kCode));
    if (plan.route == RequestRoute::notFound)
        require(response == textResponse(PairingTexts::notFound(), PairingTexts::bodyNotFound()));
    checkResponse(response);
    return 0;
}
