// The request handling as values: raw request text in, exact bytes out.
#include "pairing/ConnectionLimit.h"
#include "pairing/GuessingSource.h"
#include "pairing/KeyFormat.h"
#include "pairing/NetworkText.h"
#include "pairing/OfferedCode.h"
#include "pairing/PairingProtocol.h"
#include "pairing/PairingTexts.h"
#include "pairing/RequestAssembler.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {
// The leading zero matters: it lets the tests tell a comparison of text from one of numbers,
// because 12345 must not pass for 012345.
const QString kCode = QStringLiteral("012345");
// Body of most accepted requests. The whole line, comment included, is expected back as the
// accepted key, so a change here reaches many rows at once.
const QString kEd25519 = QStringLiteral(
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGq3V5dYgAUfm2pZ0gXk4A0cq9n0jz8WmM4hJ0sQx7yT phone");
// A key at the lower size bound, 1024 bits. The adjacent literals join into one line; the single
// space after the type has to stay at the end of the first piece.
const QString kRsa1024 = QStringLiteral(
    "ssh-rsa "
    "AAAAB3NzaC1yc2EAAAADAQABAAAAgQC0Qw7J2HidSlcdP2gRVJShX7ecXVRPW8/jqUYY7dS/7ZFbpJUvvw3raZQ"
    "Yw1mzwBUxTzyRWy/"
    "emqR4HJVCPJq5zWh+4maf4PP61qVsnGuoEuT8Zae1ZJ7NpwSnwzADJJWEl8Oy3gIPfTjTGOE9niwwHW"
    "mPMMEpCEncnrt4FLHMyQ== me@phone");

// An SSH wire-format string: 32-bit big-endian length, then the bytes.
QByteArray wireString(const QByteArray& bytes) {
    // Unsigned, so the right shifts below bring in zeros. Sizes must fit in 32 bits, which they do
    // for all blobs built here.
    const auto n = quint32(bytes.size());
    QByteArray field;
    // Each char() keeps the low byte of its shift, highest byte first. The 11 bytes of
    // "ssh-ed25519" get the prefix 00 00 00 0b.
    field.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return field + bytes;
}

// The readable type and the blob are passed separately, so a row can make them disagree, as
// "ed25519 blob named rsa" does.
QString keyLine(const char* type, const QByteArray& blob) {
    return QLatin1String(type) + u' ' + QString::fromLatin1(blob.toBase64()) +
           QStringLiteral(" phone");
}

// A modulus of `bits` bits, as a minimal positive mpint.
QByteArray modulus(int bits) {
    // Rounds up to whole bytes: 1023 and 1024 bits both take 128 bytes, 16385 bits take 2049. The
    // filler 0xa5 is not zero, so no leading byte is wasted.
    QByteArray n((bits + 7) / 8, char(0xa5));
    // Number of bits used in the first byte, from 1 to 8. A multiple of eight fills it, so 1024
    // gives 8, while 1023 gives 7 and 16385 gives 1.
    const int topBits = bits % 8 == 0 ? 8 : bits % 8;
    // Masks the first byte to its used bits, then sets the highest of them, so the number has
    // exactly the length asked for. For 1023 bits: 0x7f & 0xa5 is 0x25, and with 0x40 set it
    // becomes 0x65. For 16385 bits the byte is 0x01.
    n[0] = char(((0xff >> (8 - topBits)) & 0xa5) | (1 << (topBits - 1)));
    // An mpint is signed, so a set top bit would read as negative. 1024 bits therefore take 129
    // bytes with the zero in front, 1023 bits stay at 128 without one.
    if (quint8(n[0]) & 0x80)
        n.prepend('\0');
    return n;
}

// Expected bytes of a plain text answer, put together here rather than with textResponse(), so the
// expectations do not lean on the function under test. The body must hold no NUL, because its
// length comes from qstrlen(); "Paired Successfully" gives 19.
QByteArray text(const char* status, const char* body) {
    // Starting from a QByteArray makes each + a concatenation; two bare char pointers could not be
    // added.
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
           QByteArray::number(qsizetype(qstrlen(body))) + "\r\nConnection: close\r\n\r\n" + body;
}

// Each header in the block must bring its own CR LF. The one added after the block then forms the
// blank line, and it does so for an empty block too.
QString pairRequest(const QString& line, const QString& headers, const QString& body) {
    return line + QStringLiteral("\r\n") + headers + QStringLiteral("\r\n") + body;
}
} // namespace

// Qt Test runs the slots in the order declared. A slot ending in _data is no test itself: it fills
// the table for the slot named before the suffix, which then runs once per row and fetches the
// values by column name. Each row must supply its values in the order of the addColumn() calls.
// QVERIFY and QCOMPARE return from the slot on failure, so later lines may rely on what was
// checked before them.
class TestPairingProtocol : public QObject {
    Q_OBJECT
private slots:
    void routing_data();
    void routing();
    void pairingDecision_data();
    void pairingDecision();
    void wrongCodesAreMarked();
    void deviceName_data();
    void deviceName();
    void guessingSourceOf_data();
    void guessingSourceOf();
    void codeComparison_data();
    void codeComparison();
    void offeredCode_data();
    void offeredCode();
    void keyFormat_data();
    void keyFormat();
    void keyBlob_data();
    void keyBlob();
    void keysFromSshKeygen();
    void body_data();
    void body();
    void escaping_data();
    void escaping();
    void cleanName_data();
    void cleanName();
    void redaction_data();
    void redaction();
    void responses();
    void assembly_data();
    void assembly();
    void assemblyNeverExceedsLimit();
    void connectionLimit_data();
    void connectionLimit();
    void closedConnectionsLine();
};

// Routes go through the table as int, so the enum itself need not be usable as a column type.
void TestPairingProtocol::routing_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("route");
    const int status = int(RequestRoute::status);
    const int pairing = int(RequestRoute::pairing);
    const int notFound = int(RequestRoute::notFound);
    QTest::newRow("status alone") << QStringLiteral("GET /status HTTP/1.1\r\n\r\n") << status;
    QTest::newRow("status no blank line") << QStringLiteral("GET /status HTTP/1.1") << status;
    QTest::newRow("status with headers")
        << QStringLiteral("GET /status HTTP/1.1\r\nHost: mac\r\nAccept: */*\r\n\r\n") << status;
    QTest::newRow("status with query")
        << QStringLiteral("GET /status?x=1 HTTP/1.1\r\n\r\n") << status;
    // The method counts for the status route: HEAD is not answered as GET would be, and the next
    // row shows that its case counts too.
    QTest::newRow("HEAD status") << QStringLiteral("HEAD /status HTTP/1.1\r\n\r\n") << notFound;
    QTest::newRow("lower-case get") << QStringLiteral("get /status HTTP/1.1\r\n\r\n") << notFound;
    // Status is decided before pairing. The line holds both "GET /status" and "/pair", and status
    // wins.
    QTest::newRow("status and pair")
        << QStringLiteral("GET /status/pair HTTP/1.1\r\n\r\n") << status;
    // Unlike the status route, pairing does not look at the method.
    QTest::newRow("any method pairs") << QStringLiteral("PUT /pair HTTP/1.1\r\n\r\n") << pairing;
    // Only the first line is routed, so a path named in a header has no effect.
    QTest::newRow("pair in header only")
        << QStringLiteral("GET / HTTP/1.1\r\nX: /pair\r\n\r\n") << notFound;
    QTest::newRow("root") << QStringLiteral("GET / HTTP/1.1\r\n\r\n") << notFound;
    // A line ends at CR LF alone. With bare line feeds the whole text is one first line, and "GET
    // /status" is found in the middle of it, so the match is not tied to the start of the line.
    QTest::newRow("bare line feeds end no line")
        << QStringLiteral("GET / HTTP/1.1\nGET /status\n\n") << status;
}

// Goes through requestFirstLine() as well, so the row tests the cut and the routing together.
void TestPairingProtocol::routing() {
    QFETCH(QString, request);
    QFETCH(int, route);
    QCOMPARE(int(routeRequest(requestFirstLine(request))), route);
}

// An empty console value means no console line is expected, an empty acceptedKey that nothing is
// accepted. The rows also fix the order of the checks: a missing manager, pairing switched off, a
// wrong code and last the key in the body.
void TestPairingProtocol::pairingDecision_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("hasManager");
    QTest::addColumn<bool>("isPairing");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QString>("console");
    QTest::addColumn<QString>("acceptedKey");

    const QString line = QStringLiteral("POST /pair?token=012345 HTTP/1.1");
    const QString name = QStringLiteral("X-Device-Name: Phone\r\n");
    const QByteArray ok = text("200 OK", "Paired Successfully");
    const QByteArray badKey = text("400 Bad Request", "Invalid Key Format");
    const QString success = QStringLiteral("Pairing Success! Device: Phone");

    QTest::newRow("accepted") << pairRequest(line, name, kEd25519) << true << true << ok << success
                              << kEd25519;
    // Right code and valid key, yet the missing manager decides. This answer goes without a
    // console line.
    QTest::newRow("supervisor gone")
        << pairRequest(line, name, kEd25519) << false << true
        << text("503 Service Unavailable", "Server not ready") << QString() << QString();
    // This row and the next expect identical bytes and console text for a right and a wrong code,
    // so with pairing off the answer does not tell whether a guess was correct.
    QTest::newRow("pairing off, right code")
        << pairRequest(line, name, kEd25519) << true << false
        << text("403 Forbidden", "Pairing mode not active")
        << QStringLiteral("Pairing Denied: Pairing mode not active") << QString();
    QTest::newRow("pairing off, wrong code")
        << pairRequest(QStringLiteral("POST /pair?token=999999 HTTP/1.1"), name, kEd25519) << true
        << false << text("403 Forbidden", "Pairing mode not active")
        << QStringLiteral("Pairing Denied: Pairing mode not active") << QString();
    QTest::newRow("wrong code") << pairRequest(QStringLiteral("POST /pair?token=012346 HTTP/1.1"),
                                               name, kEd25519)
                                << true << true << text("401 Unauthorized", "Invalid Token")
                                << QStringLiteral("Pairing Denied: Invalid Token") << QString();
    // The code is looked for in the request line alone; the same text in a header does not count.
    QTest::newRow("code only in a header")
        << pairRequest(QStringLiteral("POST /pair HTTP/1.1"),
                       QStringLiteral("X-Token: token=012345\r\n") + name, kEd25519)
        << true << true << text("401 Unauthorized", "Invalid Token")
        << QStringLiteral("Pairing Denied: Invalid Token") << QString();
    // The body is no valid key either, and still the answer is 401 rather than 400: the code is
    // checked before the key, so without the code a sender learns nothing about the body.
    QTest::newRow("code only in the body")
        << pairRequest(QStringLiteral("POST /pair HTTP/1.1"), name, QStringLiteral("token=012345"))
        << true << true << text("401 Unauthorized", "Invalid Token")
        << QStringLiteral("Pairing Denied: Invalid Token") << QString();
    QTest::newRow("short code") << pairRequest(QStringLiteral("POST /pair?token=01234 HTTP/1.1"),
                                               name, kEd25519)
                                << true << true << text("401 Unauthorized", "Invalid Token")
                                << QStringLiteral("Pairing Denied: Invalid Token") << QString();
    QTest::newRow("longer value starting with the code")
        << pairRequest(QStringLiteral("POST /pair?token=0123456 HTTP/1.1"), name, kEd25519) << true
        << true << ok << success << kEd25519;
    // Only the first "token=" counts: one request is one guess.
    QTest::newRow("code as second token")
        << pairRequest(QStringLiteral("POST /pair?a=token=1&token=012345 HTTP/1.1"), name, kEd25519)
        << true << true << text("401 Unauthorized", "Invalid Token")
        << QStringLiteral("Pairing Denied: Invalid Token") << QString();
    // The code may follow other parameters. What counts is the first "token=" in the line, not the
    // first parameter.
    QTest::newRow("code as second parameter")
        << pairRequest(QStringLiteral("POST /pair?v=2&token=012345 HTTP/1.1"), name, kEd25519)
        << true << true << ok << success << kEd25519;
    // Two bytes are not an empty body, so this is a bad key and not a missing one. "Missing Key
    // Body" is kept for a body of length zero, as in the row "missing body".
    QTest::newRow("body of CR LF") << pairRequest(line, name, QStringLiteral("\r\n")) << true
                                   << true << badKey << QString() << QString();
    QTest::newRow("type without key") << pairRequest(line, name, QStringLiteral("ssh-rsa")) << true
                                      << true << badKey << QString() << QString();
    QTest::newRow("missing body") << pairRequest(line, name, QString()) << true << true
                                  << text("400 Bad Request", "Missing Key Body") << QString()
                                  << QString();
    QTest::newRow("body of a line feed") << pairRequest(line, name, QStringLiteral("\n")) << true
                                         << true << badKey << QString() << QString();
    // Line breaks around the key are dropped before it is checked and handed on: the accepted key
    // is expected without the CR LF.
    QTest::newRow("trailing line break")
        << pairRequest(line, name, kEd25519 + QStringLiteral("\r\n")) << true << true << ok
        << success << kEd25519;
    const QString rsa = kRsa1024;
    QTest::newRow("rsa with line feed")
        << pairRequest(line, name, rsa + u'\n') << true << true << ok << success << rsa;
    QTest::newRow("ecdsa")
        << pairRequest(line, name,
                       QStringLiteral("ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTY="))
        << true << true << badKey << QString() << QString();
    // Only outer line breaks are dropped. One between two keys stays in the text and fails the
    // format check, so one request cannot bring in a second key line. The next row asks the same
    // for a lone CR.
    QTest::newRow("two key lines")
        << pairRequest(line, name, kEd25519 + QStringLiteral("\n") + kEd25519) << true << true
        << badKey << QString() << QString();
    QTest::newRow("two key lines, CR") << pairRequest(line, name, kEd25519 + u'\r' + kEd25519)
                                       << true << true << badKey << QString() << QString();
    // Built without pairRequest(), since that would add the blank line. With no blank line the
    // whole text counts as the body, hence a bad key and not a missing one.
    QTest::newRow("headers without blank line")
        << (line + QStringLiteral("\r\nX-Device-Name: Phone\r\n")) << true << true << badKey
        << QString() << QString();
    // What a browser adds to a request a web page makes; the phone sends
    // none of it, and a typed address ("none") is no page's.
    const QByteArray refused = text("403 Forbidden", "Pairing mode not active");
    // Takes header text without its last CR LF, which is added here; several headers may be passed
    // when joined by CR LF. The rest of the request is fully valid, so a refusal can come from the
    // browser header alone. The refusal has the same bytes as pairing switched off, and only the
    // console line names the header.
    const auto fromBrowser = [&](const QByteArray& header) {
        return pairRequest(line, name + QString::fromLatin1(header) + QStringLiteral("\r\n"),
                           kEd25519);
    };
    QTest::newRow("Origin") << fromBrowser("Origin: http://192.0.2.7") << true << true << refused
                            << QStringLiteral(
                                   "Pairing Denied: Request from a web page (Origin header)")
                            << QString();
    // Anything but "none" is refused, even a value no browser sends. Listing the one accepted
    // value rather than the refused ones means an unknown value falls on the refusing side.
    for (const char* site : {"cross-site", "same-site", "same-origin", "Cross-Site", "junk"}) {
        // addRow() formats the name, which gives each value its own row in the test output.
        QTest::addRow("Sec-Fetch-Site: %s", site)
            << fromBrowser(QByteArray("Sec-Fetch-Site: ") + site) << true << true << refused
            << QStringLiteral("Pairing Denied: Request from a web page (Sec-Fetch-Site header)")
            << QString();
    }
    // Without an Origin header the Sec-Fetch-Site value alone has to catch the request. The
    // console line names that header, not the other two.
    QTest::newRow("an image's request, no Origin")
        << fromBrowser("Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n"
                       "Sec-Fetch-Dest: image")
        << true << true << refused
        << QStringLiteral("Pairing Denied: Request from a web page (Sec-Fetch-Site header)")
        << QString();
    QTest::newRow("Sec-Fetch-Site: none")
        << fromBrowser("Sec-Fetch-Site: none") << true << true << ok << success << kEd25519;
    // Mode is no criterion by itself: without Origin or Sec-Fetch-Site the request passes.
    QTest::newRow("Sec-Fetch-Mode alone")
        << fromBrowser("Sec-Fetch-Mode: navigate") << true << true << ok << success << kEd25519;
}

// Checks all that a decision hands back for a row: the bytes to send, the console line and the
// accepted device.
void TestPairingProtocol::pairingDecision() {
    QFETCH(QString, request);
    QFETCH(bool, hasManager);
    QFETCH(bool, isPairing);
    QFETCH(QByteArray, response);
    QFETCH(QString, console);
    QFETCH(QString, acceptedKey);

    // The braces fill the state in the order manager present, pairing active, current code. The
    // first two are both bool, so swapping them would still compile.
    const PairingDecision decision =
        decidePairingRequest(requestFirstLine(request), request, {hasManager, isPairing, kCode});
    QCOMPARE(decision.response, response);
    // An absent line and an empty one compare equal here, which is what lets the table use an
    // empty string for "no line".
    QCOMPARE(decision.consoleLine.value_or(QString()), console);
    QCOMPARE(decision.accepted.has_value(), !acceptedKey.isEmpty());
    // Reading the optional is allowed only when it is set. The name is fixed, so an accepted row
    // in the table has to send "Phone" as its device name.
    if (decision.accepted) {
        QCOMPARE(decision.accepted->publicKey, acceptedKey);
        QCOMPARE(decision.accepted->deviceName, QStringLiteral("Phone"));
    }
    // The code reaches no console line.
    QVERIFY(!decision.consoleLine.value_or(QString()).contains(kCode));
}

// wrongCode is the flag that charges a guess to its sender. It is expected only when pairing is
// active, the request is not from a web page and the code is wrong.
void TestPairingProtocol::wrongCodesAreMarked() {
    const QString wrong =
        pairRequest(QStringLiteral("POST /pair?token=111111 HTTP/1.1"), QString(), kEd25519);
    QVERIFY(decidePairingRequest(requestFirstLine(wrong), wrong, {true, true, kCode}).wrongCode);
    // Refusals for other reasons do not count against the allowance.
    QVERIFY(!decidePairingRequest(requestFirstLine(wrong), wrong, {true, false, kCode}).wrongCode);
    // Right code but no body: the request is refused, yet it was no wrong guess.
    const QString noBody =
        pairRequest(QStringLiteral("POST /pair?token=012345 HTTP/1.1"), QString(), QString());
    QVERIFY(!decidePairingRequest(requestFirstLine(noBody), noBody, {true, true, kCode}).wrongCode);
    // A web page's guess uses up nothing.
    for (const char* header : {"Origin: null\r\n", "Sec-Fetch-Site: cross-site\r\n"}) {
        // A wrong code that would be charged without the extra header. The browser check must
        // therefore come before the code is judged; otherwise a page opened by someone on the
        // network could use up the allowance. "Origin: null" shows that the header's presence
        // decides, not its value.
        const QString fromPage = pairRequest(QStringLiteral("POST /pair?token=111111 HTTP/1.1"),
                                             QString::fromLatin1(header), kEd25519);
        QVERIFY(!decidePairingRequest(requestFirstLine(fromPage), fromPage, {true, true, kCode})
                     .wrongCode);
    }
}

// The first column is a header block with its line ends, the second the name expected in the
// accepted device. "iPhone" is the fallback when no usable name is left.
void TestPairingProtocol::deviceName_data() {
    QTest::addColumn<QString>("headers");
    QTest::addColumn<QString>("name");
    QTest::newRow("canonical") << QStringLiteral("X-Device-Name: Anna's iPhone\r\n")
                               << QStringLiteral("Anna's iPhone");
    // Header names are matched without regard to case, and the spaces around the value are trimmed
    // while inner ones stay.
    QTest::newRow("lower case, spaces")
        << QStringLiteral("x-device-name:  Work Phone \r\n") << QStringLiteral("Work Phone");
    QTest::newRow("tabs") << QStringLiteral("X-DEVICE-NAME:\tPad\t\r\n") << QStringLiteral("Pad");
    QTest::newRow("empty") << QStringLiteral("X-Device-Name:\r\n") << QStringLiteral("iPhone");
    // The first matching header decides even when blank. The search does not go on to "Later", so
    // the fallback is used.
    QTest::newRow("blank then real")
        << QStringLiteral("X-Device-Name:   \r\nX-Device-Name: Later\r\n")
        << QStringLiteral("iPhone");
    // The colon must follow the name directly; otherwise it is not taken for this header.
    QTest::newRow("space before colon")
        << QStringLiteral("X-Device-Name : Spaced\r\n") << QStringLiteral("iPhone");
    QTest::newRow("absent") << QStringLiteral("Host: mac\r\n") << QStringLiteral("iPhone");
    // Only the control characters ESC and BEL go. The printable rest of each sequence stays as
    // harmless text, so the result looks odd but cannot steer a terminal.
    QTest::newRow("escape sequences")
        << QStringLiteral("X-Device-Name: Evil\x1b]0;owned\x07Phone\x1b[2J\r\n")
        << QStringLiteral("Evil]0;ownedPhone[2J");
    // A bare line feed does not end the header, so it arrives as part of the value. Removing it
    // keeps the name on one line, and the forged text cannot start a line of its own.
    QTest::newRow("bare line feed")
        << QStringLiteral("X-Device-Name: Phone\n[TarvikMac] Paired with FORGED\r\n")
        << QStringLiteral("Phone[TarvikMac] Paired with FORGED");
    QTest::newRow("C1 and DEL") << QStringLiteral("X-Device-Name: A\u009bB\u007fC\u0085D\r\n")
                                << QStringLiteral("ABCD");
    // The fallback applies after cleaning too: what is left here is empty although the header was
    // not.
    QTest::newRow("only controls")
        << QStringLiteral("X-Device-Name: \x1b\x1b\r\n") << QStringLiteral("iPhone");
    // The controls shield the spaces from trimming, so trimming has to happen after they are
    // removed, or the name would keep a space at each end.
    QTest::newRow("controls around spaces")
        << QStringLiteral("X-Device-Name: \x1b Work Phone \x07\r\n")
        << QStringLiteral("Work Phone");
    QTest::newRow("non-ASCII stays")
        << QStringLiteral("X-Device-Name: J\u00fcrgen\u2019s \U0001F4F1\r\n")
        << QStringLiteral("J\u00fcrgen\u2019s \U0001F4F1");
    // U+2028 is not a control character, and removeControlCharacters() leaves it in place, yet
    // some viewers break the line there. The name cleaning has to drop it itself.
    QTest::newRow("forged line through U+2028")
        << QStringLiteral("X-Device-Name: Phone\u2028[TarvikMac] Pairing mode disabled\r\n")
        << QStringLiteral("Phone[TarvikMac] Pairing mode disabled");
    QTest::newRow("right-to-left override")
        << QStringLiteral("X-Device-Name: \u202eenohP\u202c\r\n") << QStringLiteral("enohP");
    // Markup is not altered, so a name can hold tags and image links. Code that shows it must
    // display it as plain text.
    QTest::newRow("markup stays text")
        << QStringLiteral("X-Device-Name: <img src=\"http://127.0.0.1:9999/i.png\"><br>\r\n")
        << QStringLiteral("<img src=\"http://127.0.0.1:9999/i.png\"><br>");
}

// Tests the name through the whole decision rather than through cleanDeviceName() alone, so
// finding the header, cleaning and fallback are covered together.
void TestPairingProtocol::deviceName() {
    QFETCH(QString, headers);
    QFETCH(QString, name);
    const QString request =
        pairRequest(QStringLiteral("POST /pair?token=012345 HTTP/1.1"), headers, kEd25519);
    const PairingDecision decision =
        decidePairingRequest(requestFirstLine(request), request, {true, true, kCode});
    // Leaves the test when nothing was accepted, which keeps the next line from reading an empty
    // optional.
    QVERIFY(decision.accepted);
    QCOMPARE(decision.accepted->deviceName, name);
}

// Maps an address to the key under which guesses are counted. An IPv6 host can usually take many
// addresses inside its /64, so counting single addresses would give it a new allowance with each
// one.
void TestPairingProtocol::guessingSourceOf_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("guesser");
    QTest::newRow("IPv4, the address")
        << QStringLiteral("192.0.2.7") << QStringLiteral("192.0.2.7");
    QTest::newRow("IPv4 neighbour, its own")
        << QStringLiteral("192.0.2.8") << QStringLiteral("192.0.2.8");
    // 64 bits are the first four groups, here 2001:db8:1:2. The remaining four are dropped, so
    // this row and the next share one key.
    QTest::newRow("IPv6, its /64")
        << QStringLiteral("2001:db8:1:2:a:b:c:d") << QStringLiteral("2001:db8:1:2::/64");
    QTest::newRow("IPv6, another address of that /64")
        << QStringLiteral("2001:db8:1:2::99") << QStringLiteral("2001:db8:1:2::/64");
    QTest::newRow("IPv6, the next /64")
        << QStringLiteral("2001:db8:1:3::1") << QStringLiteral("2001:db8:1:3::/64");
    // The same fe80::/64 exists on each link, so the interface is kept behind the prefix; without
    // it, hosts on different links would share a key.
    QTest::newRow("link-local keeps its scope")
        << QStringLiteral("fe80::1234:5678%eth0") << QStringLiteral("fe80::/64%eth0");
    // Must be turned into IPv4 before the /64 is cut. The first 64 bits of a mapped address are
    // zero, so otherwise all IPv4 clients seen this way would fall under "::/64" and use up each
    // other's guesses.
    QTest::newRow("IPv4-mapped, the IPv4 address")
        << QStringLiteral("::ffff:192.0.2.7") << QStringLiteral("192.0.2.7");
    QTest::newRow("loopback") << QStringLiteral("::1") << QStringLiteral("::/64");
    // Text that is no address comes back unchanged, here and in the next row, so it still works as
    // a key.
    QTest::newRow("no address") << QStringLiteral("") << QStringLiteral("");
    QTest::newRow("junk") << QStringLiteral("not:an:address") << QStringLiteral("not:an:address");
}

// The slot cannot be called guessingSource: inside the class that name would hide the free
// function it calls.
void TestPairingProtocol::guessingSourceOf() {
    QFETCH(QString, address);
    QFETCH(QString, guesser);
    QCOMPARE(guessingSource(address), guesser);
}

// Tests the comparison on the line alone, always against kCode, without the other checks of a
// pairing decision.
void TestPairingProtocol::codeComparison_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("matches");
    QTest::newRow("exact") << QStringLiteral("/pair?token=012345") << true;
    // Compared as text: 12345 equals 012345 as a number, but not here.
    QTest::newRow("leading zeros differ") << QStringLiteral("/pair?token=12345") << false;
    // Full length, one digit off: every position is compared, not only the ends.
    QTest::newRow("inner digit wrong") << QStringLiteral("/pair?token=012445") << false;
    QTest::newRow("first digit wrong") << QStringLiteral("/pair?token=912345") << false;
    QTest::newRow("last digit wrong") << QStringLiteral("/pair?token=012346") << false;
    QTest::newRow("cut at end") << QStringLiteral("/pair?token=01234") << false;
    QTest::newRow("no marker") << QStringLiteral("/pair?code=012345") << false;
    // The marker is case-sensitive, although header names are not.
    QTest::newRow("upper marker") << QStringLiteral("/pair?TOKEN=012345") << false;
    // The value of the first marker is 9, and the right code behind the second is not looked at.
    QTest::newRow("second marker") << QStringLiteral("/pair?token=9&token=012345") << false;
    // The value begins right after the first marker, so it starts with "token=" and not with the
    // code.
    QTest::newRow("overlapping") << QStringLiteral("token=token=012345") << false;
    // The value has to begin with the code; the digits after it do not enter the comparison.
    QTest::newRow("longer value") << QStringLiteral("/pair?token=0123456789") << true;
    // An empty first value is still the one that counts; the search does not move on to the next
    // marker.
    QTest::newRow("empty first value") << QStringLiteral("/pair?token=&token=012345") << false;
    // The line ends right behind the marker. There are no characters left to compare, and the
    // comparison must not read beyond the end.
    QTest::newRow("marker at end") << QStringLiteral("/pair?token=") << false;
}

void TestPairingProtocol::codeComparison() {
    QFETCH(QString, line);
    QFETCH(bool, matches);
    QCOMPARE(requestLineCarriesCode(line, kCode), matches);
}

// The offered value ends at a space, at an ampersand or at the end of the line. Having no marker
// and having an empty value both give an empty string.
void TestPairingProtocol::offeredCode_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("offered");
    QTest::newRow("query") << QStringLiteral("POST /pair?token=012345 HTTP/1.1")
                           << QStringLiteral("012345");
    QTest::newRow("up to ampersand")
        << QStringLiteral("/pair?token=1&token=2") << QStringLiteral("1");
    QTest::newRow("none") << QStringLiteral("POST /pair HTTP/1.1") << QString();
    QTest::newRow("empty") << QStringLiteral("/pair?token= HTTP/1.1") << QString();
    QTest::newRow("to the end") << QStringLiteral("/pair?token=98") << QStringLiteral("98");
    // 320 candidates in one line: only the first is a guess.
    QString crowd = QStringLiteral("POST /pair?");
    // arg(i, 6, 10, '0') pads to six digits, so the line runs from token=000000 to token=000319,
    // and the first of them is expected.
    for (int i = 0; i < 320; ++i)
        crowd += QStringLiteral("token=%1&").arg(i, 6, 10, QChar(u'0'));
    QTest::newRow("crowd") << crowd << QStringLiteral("000000");
}

// Besides the extraction this checks rules of offeredCodeMatches(), which takes the offered text
// first and the code second.
void TestPairingProtocol::offeredCode() {
    QFETCH(QString, line);
    QFETCH(QString, offered);
    QCOMPARE(offeredPairingCode(line), offered);
    // An empty code matches nothing, not even an empty offer. Without this rule, a request without
    // a token would match while no code is set.
    QVERIFY(!offeredCodeMatches(offered, QString()));
    // A value matches itself except when it is empty, which covers the rows "none" and "empty".
    QCOMPARE(offeredCodeMatches(offered, offered), !offered.isEmpty());
    // One character short must fail: "98" is offered as "9" here. The guard is needed because
    // chopped(1) may not be called on an empty string.
    if (!offered.isEmpty())
        QVERIFY(!offeredCodeMatches(offered.chopped(1), offered));
}

// Tests the shape of a key line: type, one space, base64 and an optional comment. The fields
// inside the blob are covered by keyBlob_data().
void TestPairingProtocol::keyFormat_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("accepted");
    const QString ed = QStringLiteral(
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f");
    QTest::newRow("ed25519 with comment") << ed + QStringLiteral(" me@phone") << true;
    QTest::newRow("ed25519 alone") << ed << true;
    // Everything behind the second space is comment, so it may hold further spaces, quotes and, as
    // the next row shows, letters outside ASCII.
    QTest::newRow("comment with spaces") << ed + QStringLiteral(" Anna's phone (work)") << true;
    QTest::newRow("comment not ASCII") << ed + QStringLiteral(" J\u00fcrgen") << true;
    QTest::newRow("ssh-keygen output")
        << QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIEsrlNCRV0e1pvrc40Ty0fgop4vGg0SPcqp9"
                          "xAGO9St/ me@phone")
        << true;
    QTest::newRow("rsa 1024") << kRsa1024 << true;
    QTest::newRow("rsa without modulus")
        << QStringLiteral("ssh-rsa AAAAB3NzaC1yc2EAAAADAQAB phone") << false;
    QTest::newRow("rsa type only") << QStringLiteral("ssh-rsa AAAAB3NzaC1yc2E=") << false;
    QTest::newRow("ed25519 type only")
        << QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5") << false;
    QTest::newRow("type glued on")
        << QStringLiteral("ssh-ed25519X AAAADHNzaC1lZDI1NTE5WA==") << false;
    // The rows from here to the tab separator fix the gap between type and blob: exactly one
    // space, with something after it.
    QTest::newRow("type only, rsa") << QStringLiteral("ssh-rsa") << false;
    QTest::newRow("type and space") << QStringLiteral("ssh-rsa ") << false;
    QTest::newRow("two spaces") << QStringLiteral("ssh-rsa  AAAAB3NzaC1yc2EAAAADAQAB") << false;
    QTest::newRow("tab separator") << QStringLiteral("ssh-rsa\tAAAAB3NzaC1yc2EAAAADAQAB") << false;
    // The type is stated twice, in clear text and again inside the blob, and both must agree.
    QTest::newRow("blob of the other type")
        << QStringLiteral(
               "ssh-rsa AAAAC3NzaC1lZDI1NTE5AAAAIAABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f")
        << false;
    QTest::newRow("blob of a longer type")
        << QStringLiteral("ssh-ed25519 AAAADHNzaC1lZDI1NTE5WA==") << false;
    // Qt's default base64 decoding skips characters outside the alphabet, so a bad blob has to be
    // caught by a strict check and not by the decoder's result.
    QTest::newRow("not base64") << QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5!!!!") << false;
    // The blob's 68 characters become 67, which is no multiple of four, so the last group is
    // incomplete.
    QTest::newRow("cut base64") << ed.chopped(1) << false;
    QTest::newRow("padding inside") << QStringLiteral("ssh-rsa AAAA=B3NzaC1yc2EAAAADAQA") << false;
    QTest::newRow("fake material") << QStringLiteral("ssh-ed25519 AAAA x") << false;
    // Control characters in the comment lead to refusal. They are not stripped as they are from a
    // device name, because the key line is handed on as it was sent.
    QTest::newRow("NUL in comment")
        << ed + QStringLiteral(" me") + QChar(0) + QStringLiteral("x") << false;
    QTest::newRow("escape in comment") << ed + QStringLiteral(" \x1b[2Jme") << false;
    QTest::newRow("DEL in comment") << ed + QStringLiteral(" me\x7f") << false;
    QTest::newRow("line feed") << ed + QStringLiteral("\n") + ed << false;
    // The authorized_keys format of OpenSSH allows options such as command= ahead of the type.
    // Requiring the line to start with the type keeps a sender from adding any.
    QTest::newRow("options first") << QStringLiteral("command=\"sh\" ") + ed << false;
    QTest::newRow("ecdsa") << QStringLiteral("ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTY=")
                           << false;
    QTest::newRow("empty") << QString() << false;
}

void TestPairingProtocol::keyFormat() {
    QFETCH(QString, key);
    QFETCH(bool, accepted);
    QCOMPARE(isOpenSshPublicKey(key), accepted);
}

// Blobs are built field by field, so each refused row differs from a valid one in a single known
// way. An Ed25519 blob is the type and 32 key bytes; an RSA blob is the type, the exponent and the
// modulus.
void TestPairingProtocol::keyBlob_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("accepted");
    const QByteArray ed = wireString("ssh-ed25519");
    const QByteArray rsa = wireString("ssh-rsa");
    // The usual exponent 65537. Its first byte is 01, so no zero byte is needed to keep it
    // positive.
    const QByteArray e = wireString(QByteArray::fromHex("010001"));
    QTest::newRow("ed25519") << keyLine("ssh-ed25519", ed + wireString(QByteArray(32, 'k')))
                             << true;
    QTest::newRow("ed25519, 5-byte key")
        << keyLine("ssh-ed25519", ed + wireString(QByteArray(5, 'k'))) << false;
    QTest::newRow("ed25519, 33-byte key")
        << keyLine("ssh-ed25519", ed + wireString(QByteArray(33, 'k'))) << false;
    // The fields must use up the blob exactly; a single byte left over is enough to refuse it.
    QTest::newRow("ed25519, bytes after")
        << keyLine("ssh-ed25519", ed + wireString(QByteArray(32, 'k')) + "x") << false;
    // The length says 0x20, which is 32, but only 31 bytes follow.
    QTest::newRow("ed25519, length past the end")
        << keyLine("ssh-ed25519", ed + QByteArray::fromHex("00000020") + QByteArray(31, 'k'))
        << false;
    // 0xffffffff is -1 when read as a signed 32-bit number, and adding it to an offset may wrap
    // around. The length has to be compared with the bytes that remain.
    QTest::newRow("ed25519, huge length")
        << keyLine("ssh-ed25519", ed + QByteArray::fromHex("ffffffff") + QByteArray(32, 'k'))
        << false;
    // Only two bytes are left where a length needs four, so the remainder must be checked before
    // the length itself is read.
    QTest::newRow("ed25519, cut length")
        << keyLine("ssh-ed25519", ed + QByteArray(2, '\0')) << false;
    QTest::newRow("rsa 1024") << keyLine("ssh-rsa", rsa + e + wireString(modulus(1024))) << true;
    QTest::newRow("rsa 4096") << keyLine("ssh-rsa", rsa + e + wireString(modulus(4096))) << true;
    // OpenSSH's largest modulus, and one bit more.
    QTest::newRow("rsa 16384") << keyLine("ssh-rsa", rsa + e + wireString(modulus(16384))) << true;
    QTest::newRow("rsa 16385") << keyLine("ssh-rsa", rsa + e + wireString(modulus(16385))) << false;
    // One bit below the minimum. The number still fills 128 bytes, as 1024 bits do, so the size
    // has to be counted in bits; a byte count would let it through.
    QTest::newRow("rsa 1023") << keyLine("ssh-rsa", rsa + e + wireString(modulus(1023))) << false;
    QTest::newRow("rsa 512") << keyLine("ssh-rsa", rsa + e + wireString(modulus(512))) << false;
    QTest::newRow("rsa 1024, bytes after")
        << keyLine("ssh-rsa", rsa + e + wireString(modulus(1024)) + QByteArray(1, '\0')) << false;
    // mid(1) drops the zero byte in front, which leaves 0xa5 with its top bit set first: a
    // negative number.
    QTest::newRow("rsa, negative modulus")
        << keyLine("ssh-rsa", rsa + e + wireString(modulus(1024).mid(1))) << false;
    // Two zeros ahead of 0xa5 where one is enough. The value is the same as for a valid 1024-bit
    // modulus, but the encoding is not the shortest, so it is refused.
    QTest::newRow("rsa, modulus padded with zeros")
        << keyLine("ssh-rsa", rsa + e + wireString(QByteArray(2, '\0') + modulus(1024).mid(1)))
        << false;
    // A field of length zero is well formed and stands for the number 0, which is no usable
    // exponent.
    QTest::newRow("rsa, empty exponent")
        << keyLine("ssh-rsa", rsa + wireString({}) + wireString(modulus(2048))) << false;
    QTest::newRow("rsa, no modulus") << keyLine("ssh-rsa", rsa + e) << false;
    // Four times 'j' reads as the length 0x6a6a6a6a, about 1.8 billion, with 296 bytes left.
    QTest::newRow("rsa, junk") << keyLine("ssh-rsa", rsa + QByteArray(300, 'j')) << false;
    QTest::newRow("ed25519 blob named rsa")
        << keyLine("ssh-rsa", ed + wireString(QByteArray(32, 'k'))) << false;
}

void TestPairingProtocol::keyBlob() {
    QFETCH(QString, key);
    QFETCH(bool, accepted);
    QCOMPARE(isOpenSshPublicKey(key), accepted);
}

// What ssh-keygen makes is accepted, each type at its sizes.
void TestPairingProtocol::keysFromSshKeygen() {
    // Removes the directory and the generated keys when the test ends, also after a failed check.
    // The test needs ssh-keygen on the search path.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each entry is the type and, where it can be chosen, the size in bits.
    const QList<QStringList> kinds = {{QStringLiteral("ed25519")},
                                      {QStringLiteral("rsa"), QStringLiteral("1024")},
                                      {QStringLiteral("rsa"), QStringLiteral("3072")},
                                      {QStringLiteral("rsa"), QStringLiteral("4096")}};
    for (const QStringList& kind : kinds) {
        // Gives each key its own file, such as rsa-1024 and rsa-3072. With a shared name
        // ssh-keygen would find the file in place and ask whether to overwrite it.
        const QString file = dir.filePath(kind.join(u'-'));
        // Options and their values are separate arguments in pairs, so their order within a pair
        // must stay. -N passes the passphrase on the command line, which keeps ssh-keygen from
        // prompting for one.
        QStringList arguments = {QStringLiteral("-q"),
                                 QStringLiteral("-N"),
                                 QString(),
                                 QStringLiteral("-C"),
                                 QStringLiteral("me@phone"),
                                 QStringLiteral("-f"),
                                 file,
                                 QStringLiteral("-t"),
                                 kind[0]};
        // Ed25519 has one fixed size, so -b is passed for RSA only.
        if (kind.size() > 1)
            arguments << QStringLiteral("-b") << kind[1];
        QProcess keygen;
        keygen.start(QStringLiteral("ssh-keygen"), arguments);
        // Allows a minute, as making a large RSA key can take a while. waitForFinished() is also
        // false when the program could not be started, and the exit code is read only once it has
        // finished.
        QVERIFY2(keygen.waitForFinished(60000) && keygen.exitCode() == 0,
                 qPrintable(kind.join(u' ')));
        QFile pub(file + QStringLiteral(".pub"));
        QVERIFY(pub.open(QIODevice::ReadOnly));
        // The .pub file ends in a line feed, which is trimmed so that a single bare key line is
        // tested.
        const QString key = QString::fromLatin1(pub.readAll()).trimmed();
        QVERIFY2(isOpenSshPublicKey(key), qPrintable(key));
        // The same key with its blob cut by one field's worth is refused.
        const QStringList parts = key.split(u' ');
        // parts[0] is the type and parts[1] the blob.
        QByteArray blob = QByteArray::fromBase64(parts[1].toLatin1());
        // Takes one byte off the end. Encoding the rest again gives proper base64, so the refusal
        // must come from the last field, whose stated length now reaches one byte past the end.
        blob.chop(1);
        QVERIFY(!isOpenSshPublicKey(parts[0] + u' ' + QString::fromLatin1(blob.toBase64())));
    }
}

// The rows fix how the body is found: the request is split at each CR LF CR LF, from left to right
// without overlap, and the last piece is the body. Each row also states what the pairing decision
// answers to that body.
void TestPairingProtocol::body_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("response");
    const QString head =
        QStringLiteral("POST /pair?token=012345 HTTP/1.1\r\nX-Device-Name: P\r\n\r\n");
    const QByteArray ok = text("200 OK", "Paired Successfully");
    const QByteArray badKey = text("400 Bad Request", "Invalid Key Format");
    const QByteArray missing = text("400 Bad Request", "Missing Key Body");
    QTest::newRow("key") << head + kEd25519 << kEd25519 << ok;
    QTest::newRow("nothing") << head << QString() << missing;
    // Three CR LF in a row: the first two are the separator and the third is left as the body. A
    // search for the last separator would overlap and find an empty body instead.
    QTest::newRow("CR LF") << head + QStringLiteral("\r\n") << QStringLiteral("\r\n") << badKey;
    // Four CR LF make two separators with nothing after the second, so the body is empty.
    QTest::newRow("two CR LF") << head + QStringLiteral("\r\n\r\n") << QString() << missing;
    // Five CR LF: two separators, and one CR LF left over.
    QTest::newRow("three CR LF") << head + QStringLiteral("\r\n\r\n\r\n") << QStringLiteral("\r\n")
                                 << badKey;
    // The last piece counts, so text between the headers and a later blank line is skipped.
    QTest::newRow("blank line inside")
        << head + QStringLiteral("junk\r\n\r\n") + kEd25519 << kEd25519 << ok;
    // The same rule the other way round: a blank line after the key makes the last piece empty,
    // and the key is not seen.
    QTest::newRow("key then blank line")
        << head + kEd25519 + QStringLiteral("\r\n\r\n") << QString() << missing;
    QTest::newRow("CR LF CR") << head + QStringLiteral("\r\n\r") << QStringLiteral("\r\n\r")
                              << badKey;
    // With no separator there is one piece, the whole request, so the answer is a bad key and not
    // a missing one.
    QTest::newRow("no blank line") << QStringLiteral("POST /pair?token=012345 HTTP/1.1")
                                   << QStringLiteral("POST /pair?token=012345 HTTP/1.1") << badKey;
    // NUL is not trimmed as line breaks are. It stays at the end of the key line and makes the
    // format check fail.
    QTest::newRow("NUL bytes") << head + kEd25519 + QChar(0) + QChar(0)
                               << kEd25519 + QChar(0) + QChar(0) << badKey;
    // requestBody() returns the line break untouched, and the decision trims it before checking
    // the key. This is why body and response are compared separately.
    QTest::newRow("key with CR LF before")
        << head + QStringLiteral("\r\n") + kEd25519 << QStringLiteral("\r\n") + kEd25519 << ok;
}

void TestPairingProtocol::body() {
    QFETCH(QString, request);
    QFETCH(QString, body);
    QFETCH(QByteArray, response);
    QCOMPARE(requestBody(request), body);
    QCOMPARE(decidePairingRequest(requestFirstLine(request), request, {true, true, kCode}).response,
             response);
}

// Covers removal, the limit on combining marks, the length limit of 64 characters and trimming,
// and with them the order in which they must happen.
void TestPairingProtocol::cleanName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cleaned");
    const QString e = QStringLiteral("e");
    const QString acute = QStringLiteral("\u0301");
    QTest::newRow("plain") << QStringLiteral("Anna's iPhone") << QStringLiteral("Anna's iPhone");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("controls") << QStringLiteral("A\x1b[2J\tB\u0085") << QStringLiteral("A[2JB");
    // The nine characters are U+202A to U+202E and U+2066 to U+2069, which change the direction of
    // the text and could make a name read differently from what it holds.
    QTest::newRow("every bidi control")
        << QStringLiteral("\u202aa\u202bb\u202cc\u202dd\u202ee\u2066f\u2067g\u2068h\u2069")
        << QStringLiteral("abcdefgh");
    QTest::newRow("separators") << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("abc");
    // What remains after removal is a space, and trimming empties it. An empty result makes the
    // caller use its fallback name.
    QTest::newRow("only bidi controls") << QStringLiteral("\u202e\u2066 ") << QString();
    QTest::newRow("two marks kept") << e + acute + acute << e + acute + acute;
    // A character keeps at most three combining marks. Stacks of them spill over neighbouring
    // lines, and the x behind them shows that the text goes on after the dropped ones.
    QTest::newRow("marks cut to three") << e + acute.repeated(1900) + QStringLiteral("x")
                                        << e + acute.repeated(3) + QStringLiteral("x");
    // The count starts again at each base character, so both keep three.
    QTest::newRow("marks counted per character")
        << (e + acute.repeated(5)).repeated(2) << (e + acute.repeated(3)).repeated(2);
    QTest::newRow("Vietnamese") << QStringLiteral("Vi\u1ec7t") << QStringLiteral("Vi\u1ec7t");
    QTest::newRow("64 kept") << QString(64, u'a') << QString(64, u'a');
    const QString ellipsis = QStringLiteral("\u2026");
    // The ellipsis counts towards the limit: 63 letters and the ellipsis make 64 again.
    QTest::newRow("65 cut, with an ellipsis") << QString(65, u'a') << QString(63, u'a') + ellipsis;
    const QString phone = QStringLiteral("\U0001F4F1");
    // Such a character takes two UTF-16 units but counts as one. 64 of them, which is 128 units,
    // therefore stay whole in the next row.
    QTest::newRow("astral characters counted once")
        << phone.repeated(70) << phone.repeated(63) + ellipsis;
    QTest::newRow("astral 64 kept") << phone.repeated(64) << phone.repeated(64);
    // 62 letters and three phones are 65 characters, so 63 are kept: the letters and one phone. A
    // cut counted in UTF-16 units could split a phone's surrogate pair.
    QTest::newRow("astral at the cut")
        << QString(62, u'a') + phone + phone + phone << QString(62, u'a') + phone + ellipsis;
    // The cut at 63 falls between the e and its accent. Keeping the bare e would change the
    // letter, so it goes as well, and the ellipsis follows the 62 letters.
    QTest::newRow("cut backs off to the character")
        << QString(62, u'a') + e + acute + QStringLiteral("zz") << QString(62, u'a') + ellipsis;
    // The 63rd character is the space, which is trimmed so that the ellipsis joins the last
    // letter.
    QTest::newRow("trimmed after the cut")
        << QString(62, u'a') + QStringLiteral(" bc") << QString(62, u'a') + ellipsis;
}

void TestPairingProtocol::cleanName() {
    QFETCH(QString, name);
    QFETCH(QString, cleaned);
    QCOMPARE(cleanDeviceName(name), cleaned);
}

// Compares two treatments of the same text: escaping keeps control characters visible, removal
// drops them.
void TestPairingProtocol::escaping_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::addColumn<QString>("removed");
    QTest::newRow("plain") << QStringLiteral("GET /status HTTP/1.1")
                           << QStringLiteral("GET /status HTTP/1.1")
                           << QStringLiteral("GET /status HTTP/1.1");
    QTest::newRow("line ends") << QStringLiteral("a\r\nb\nc\rd")
                               << QStringLiteral("a\\r\\nb\\nc\\rd") << QStringLiteral("abcd");
    QTest::newRow("forged line")
        << QStringLiteral("GET /x\n[PairingListener] Pairing Success! Device: FORGED")
        << QStringLiteral("GET /x\\n[PairingListener] Pairing Success! Device: FORGED")
        << QStringLiteral("GET /x[PairingListener] Pairing Success! Device: FORGED");
    // Controls without a short form such as \n or \t are written as \x and two hex digits.
    QTest::newRow("escape sequences")
        << QStringLiteral("\x1b]0;t\x07\x1b[2J") << QStringLiteral("\\x1b]0;t\\x07\\x1b[2J")
        << QStringLiteral("]0;t[2J");
    QTest::newRow("NUL, tab, DEL") << QStringLiteral("a") + QChar(0) + QStringLiteral("\t\x7f")
                                   << QStringLiteral("a\\x00\\t\\x7f") << QStringLiteral("a");
    QTest::newRow("C1") << QStringLiteral("\u009b2J\u0085") << QStringLiteral("\\x9b2J\\x85")
                        << QStringLiteral("2J");
    // A real backslash is doubled, so a typed backslash and n stays distinct from an escaped line
    // feed. Removal has no need for this and leaves it alone.
    QTest::newRow("backslash") << QStringLiteral("a\\nb") << QStringLiteral("a\\\\nb")
                               << QStringLiteral("a\\nb");
    // U+00A0 is the first character past the C1 range, which ends at U+009F, so this row guards
    // the upper bound.
    QTest::newRow("not controls") << QStringLiteral("\u00a0\u00e9\u200d")
                                  << QStringLiteral("\u00a0\u00e9\u200d")
                                  << QStringLiteral("\u00a0\u00e9\u200d");
    // Here the two functions part: escaping treats both separators like line ends, while removal
    // keeps them because they are not control characters.
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("Phone\u2028[TarvikMac] Pairing mode disabled\u2029x")
        << QStringLiteral("Phone\\u2028[TarvikMac] Pairing mode disabled\\u2029x")
        << QStringLiteral("Phone\u2028[TarvikMac] Pairing mode disabled\u2029x");
}

void TestPairingProtocol::escaping() {
    // This local variable hides the helper text() at the top of the file for the rest of the
    // function.
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QFETCH(QString, removed);
    QCOMPARE(escapeControlCharacters(text), escaped);
    QCOMPARE(removeControlCharacters(text), removed);
}

// The start of a request as it may be shown: values behind "token=" are taken out and the text is
// cut at 100 characters.
void TestPairingProtocol::redaction_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short status") << QStringLiteral("GET /status HTTP/1.1\r\n\r\n")
                                  << QStringLiteral("GET /status HTTP/1.1\r\n\r\n");
    // The marker stays and the value goes, so the output still shows that a code was sent.
    QTest::newRow("code cut out") << QStringLiteral("POST /pair?token=012345 HTTP/1.1\r\n")
                                  << QStringLiteral("POST /pair?token= HTTP/1.1\r\n");
    QTest::newRow("up to ampersand") << QStringLiteral("POST /pair?token=012345&x=1 HTTP/1.1")
                                     << QStringLiteral("POST /pair?token=&x=1 HTTP/1.1");
    QTest::newRow("up to line break")
        << QStringLiteral("token=012345\r\nHost") << QStringLiteral("token=\r\nHost");
    // All values are removed, whereas the code check reads just the first. A second one could hold
    // the real code.
    QTest::newRow("every occurrence")
        << QStringLiteral("token=1 token=2") << QStringLiteral("token= token=");
    // "GET /status?" is 12 characters, so 88 of the 200 letters fit.
    QTest::newRow("long") << (QStringLiteral("GET /status?") + QString(200, u'a'))
                          << (QStringLiteral("GET /status?") + QString(88, u'a'));
    // The cut at 100 falls right behind "token", with no "=" left to show where a value starts. No
    // digit of the code may remain.
    QTest::newRow("code past the cut") << (QString(95, u'b') + QStringLiteral("token=012345"))
                                       << (QString(95, u'b') + QStringLiteral("token"));
}

void TestPairingProtocol::redaction() {
    QFETCH(QString, request);
    QFETCH(QString, shown);
    QCOMPARE(redactedRequestStart(request), shown);
}

// Compares whole answers byte by byte, including the order of the headers.
void TestPairingProtocol::responses() {
    QCOMPARE(textResponse(QStringLiteral("404 Not Found"), QStringLiteral("Not Found")),
             QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n"
                        "Content-Length: 9\r\nConnection: close\r\n\r\nNot Found"));
    // In a raw string the backslashes stay as written, so the JSON holds the escapes themselves.
    // The answer must pass them on without encoding the text anew.
    const QByteArray json = R"({"ready":true,"hostname":"caf\u00e9 \/ x"})";
    // Unlike the text answers, this one carries Access-Control-Allow-Origin, which lets a web page
    // read the status.
    const QByteArray expected =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
        QByteArray::number(json.size()) +
        "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n" + json;
    QCOMPARE(jsonResponse(json), expected);
    // The length counts bytes, not characters.
    const QByteArray utf8 = QStringLiteral("{\"h\":\"\u00e9\"}").toUtf8();
    // The text has nine characters, and the accented letter takes two bytes in UTF-8, which makes
    // ten.
    QVERIFY(jsonResponse(utf8).contains("Content-Length: 10\r\n"));
    // An empty document stands for a failed encoding and becomes a 500 answer in plain text
    // instead of a 200 with no body.
    QCOMPARE(httpStatusResponse(QByteArray()),
             text("500 Internal Server Error", "Failed to encode status"));
    QCOMPARE(httpStatusResponse(json), expected);
}

// Segments are the pieces in which a request arrives. A request is complete once its headers have
// ended and as many body bytes are there as Content-Length announces.
void TestPairingProtocol::assembly_data() {
    QTest::addColumn<QList<QByteArray>>("segments");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QByteArray>("request");
    using Segments = QList<QByteArray>;
    QTest::newRow("status in one") << Segments{"GET /status HTTP/1.1\r\n\r\n"} << true
                                   << QByteArray("GET /status HTTP/1.1\r\n\r\n");
    // The blank line is split between two pieces, so the search for it must cover the joined bytes
    // and not just the newest piece.
    QTest::newRow("marker split") << Segments{"GET /status HTTP/1.1\r\n\r", "\n"} << true
                                  << QByteArray("GET /status HTTP/1.1\r\n\r\n");
    QTest::newRow("headers only so far") << Segments{"GET /status HTTP/1.1\r\nHost: x\r\n"} << false
                                         << QByteArray("GET /status HTTP/1.1\r\nHost: x\r\n");
    // Two of the five announced bytes are there, so the request stays open.
    QTest::newRow("body awaited") << Segments{"POST /pair HTTP/1.1\r\nContent-Length: 5\r\n\r\nab"}
                                  << false
                                  << QByteArray(
                                         "POST /pair HTTP/1.1\r\nContent-Length: 5\r\n\r\nab");
    // The second piece closes the headers and brings two body bytes, the third the other three.
    // The header is found in lower case and with spaces around its number.
    QTest::newRow("body in three")
        << Segments{"POST /pair HTTP/1.1\r\ncontent-length:  5 \r\n", "\r\nab", "cde"} << true
        << QByteArray("POST /pair HTTP/1.1\r\ncontent-length:  5 \r\n\r\nabcde");
    QTest::newRow("no length: headers end it") << Segments{"POST /pair HTTP/1.1\r\n\r\n"} << true
                                               << QByteArray("POST /pair HTTP/1.1\r\n\r\n");
    // A negative length counts as none, so the end of the headers completes the request.
    QTest::newRow("garbage length ignored")
        << Segments{"POST /pair HTTP/1.1\r\nContent-Length: -5\r\n\r\n"} << true
        << QByteArray("POST /pair HTTP/1.1\r\nContent-Length: -5\r\n\r\n");
    // A number too large for 32 bits is still a valid length and must not wrap or pass for
    // garbage. The request stays open until the size limit ends it.
    QTest::newRow("huge length waits for the limit")
        << Segments{"POST /pair HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\nx"} << false
        << QByteArray("POST /pair HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\nx");
    // The search for the length stops at the blank line. Bytes that came after it are kept all the
    // same.
    QTest::newRow("length in the body does not count")
        << Segments{"POST /pair HTTP/1.1\r\n\r\nContent-Length: 50\r\n"} << true
        << QByteArray("POST /pair HTTP/1.1\r\n\r\nContent-Length: 50\r\n");
}

void TestPairingProtocol::assembly() {
    QFETCH(QList<QByteArray>, segments);
    QFETCH(bool, complete);
    QFETCH(QByteArray, request);
    RequestAssembler assembler;
    for (const QByteArray& segment : segments)
        assembler.append(segment);
    QCOMPARE(assembler.isComplete(), complete);
    QCOMPARE(assembler.bytes(), request);
    // No room is left exactly when the request is complete, even far below the size limit, so a
    // reader can go by room() alone.
    QCOMPARE(assembler.room() == 0, complete);
}

// append() returns how many bytes it took, so a caller can tell when part of a piece was dropped.
void TestPairingProtocol::assemblyNeverExceedsLimit() {
    RequestAssembler assembler;
    // 1048576 is 1 << 20, the size of the body sent below, so the announced length would be
    // reached only if the whole body were taken.
    const QByteArray head = "POST /pair HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n";
    QCOMPARE(assembler.append(head), head.size());
    const QByteArray megabyte(1 << 20, 'A');
    // Only what still fits beside the headers is taken.
    QCOMPARE(assembler.append(megabyte), RequestAssembler::kMaxRequestBytes - head.size());
    // Complete through the limit, although the announced length was not reached.
    QVERIFY(assembler.isComplete());
    QCOMPARE(assembler.bytes().size(), RequestAssembler::kMaxRequestBytes);
    // A complete request takes nothing more, so its bytes no longer change.
    QCOMPARE(assembler.append("more"), 0);

    // Without any header end, the limit alone completes the request.
    RequestAssembler endless;
    endless.append(QByteArray(5000, 'x'));
    // 5000 bytes must be enough to reach the limit, so raising kMaxRequestBytes above that breaks
    // this check.
    QVERIFY(endless.isComplete());
    QCOMPARE(endless.bytes().size(), RequestAssembler::kMaxRequestBytes);
}

void TestPairingProtocol::connectionLimit_data() {
    // Qt Test compares the type of each value with its column, hence the L on the numbers below.
    QTest::addColumn<long>("openFiles");
    QTest::addColumn<int>("connections");
    // Two descriptors a connection, 128 kept for the rest of the program.
    QTest::newRow("a classic 1024") << 1024L << 448;
    // (140 - 128) / 2 is 6, which is under the minimum, so the minimum applies.
    QTest::newRow("just above the reserve") << 140L << kMinConnections;
    // (150 - 128) / 2 is 11, the plain result. The minimum therefore has to lie between 6 and 11
    // for this row and the one before to hold.
    QTest::newRow("a little more") << 150L << 11;
    // Subtracting the reserve gives a negative number here, which must end at the minimum too.
    QTest::newRow("below the reserve") << 64L << kMinConnections;
    QTest::newRow("nothing at all") << 0L << kMinConnections;
    QTest::newRow("raised to a large hard limit") << 524288L << kMaxConnections;
    // Where long has 64 bits, half of this does not fit an int, so the ceiling has to be applied
    // before the result is narrowed.
    QTest::newRow("unlimited") << std::numeric_limits<long>::max() << kMaxConnections;
    QTest::newRow("the ceiling exactly") << 128L + 2 * kMaxConnections << kMaxConnections;
    // Two descriptors fewer are one connection fewer, which shows that the ceiling starts exactly
    // where the row before puts it.
    QTest::newRow("one short of it") << 128L + 2 * kMaxConnections - 2 << kMaxConnections - 1;
}

void TestPairingProtocol::connectionLimit() {
    QFETCH(long, openFiles);
    QFETCH(int, connections);
    QCOMPARE(connectionLimitFor(openFiles), connections);
}

// The first argument counts connections closed to make room, the second those that waited too
// long. The line adds them up, 30 and 7 to 37, and the total decides between "connection" and
// "connections".
void TestPairingProtocol::closedConnectionsLine() {
    QCOMPARE(PairingTexts::closedWithoutRequest(1, 0),
             QStringLiteral("[PairingListener] Closed 1 connection that sent no whole request: 1 "
                            "to make room for newer ones, 0 after waiting 10 seconds"));
    QCOMPARE(PairingTexts::closedWithoutRequest(30, 7),
             QStringLiteral("[PairingListener] Closed 37 connections that sent no whole request: "
                            "30 to make room for newer ones, 7 after waiting 10 seconds"));
}

// Runs on QCoreApplication, so the tests need no display. The .moc file has to be included after
// the class because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(TestPairingProtocol)
#include "tst_pairingprotocol.moc"
