#include "app/control/ControlEndpoint.h"
#include "app/control/ControlPayloads.h"
#include "app/control/ControlProtocol.h"

#include <QTest>

Q_DECLARE_METATYPE(ControlCommand)
Q_DECLARE_METATYPE(ControlMessage::Kind)

// The control channel's wire format, both directions, and where it lives.
class ControlProtocolTest : public QObject {
    Q_OBJECT
private slots:
    void parsesRequests_data();
    void parsesRequests();
    void everyCommandRoundTrips();
    void requestsWithAnArgument_data();
    void requestsWithAnArgument();
    void parsesRepliesAndEvents_data();
    void parsesRepliesAndEvents();
    void repliesStayOneLine();
    void payloadsRoundTrip();
    void payloadsRejectWrongShapes_data();
    void payloadsRejectWrongShapes();
    void endpointLocation_data();
    void endpointLocation();
};

void ControlProtocolTest::parsesRequests_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("command"); // -1: refused
    QTest::addColumn<QString>("error");
    const auto ok = [](const char* name, const QByteArray& line, ControlCommand command) {
        QTest::newRow(name) << line << int(command) << QString();
    };
    const auto refused = [](const char* name, const QByteArray& line, const char* error) {
        QTest::newRow(name) << line << -1 << QString::fromUtf8(error);
    };
    ok("status", "status", ControlCommand::status);
    ok("final CR allowed", "pair\r", ControlCommand::pair);
    ok("quit", "quit", ControlCommand::quit);
    refused("empty", "", "empty request");
    refused("only CR", "\r", "empty request");
    refused("unknown", "reboot", "unknown request \"reboot\"");
    refused("case matters", "STATUS", "unknown request \"STATUS\"");
    refused("argument", "status now", "status takes no arguments");
    refused("trailing space", "stop ", "stop takes no arguments");
    refused("leading space", " stop", "unknown request \"\"");
    refused("not UTF-8", "st\xff\xfe", "request is not UTF-8 text");
    refused("control characters echoed safely", "a\x01\x1b", "unknown request \"a??\"");
    refused("long word cut", QByteArray(100, 'x'),
            qPrintable(QStringLiteral("unknown request \"%1\"").arg(QString(40, u'x'))));
    refused("too long", QByteArray(kMaxRequestLine + 1, 'a'), "request too long");
}

void ControlProtocolTest::parsesRequests() {
    QFETCH(QByteArray, line);
    QFETCH(int, command);
    QFETCH(QString, error);
    const ParsedRequest parsed = parseControlRequest(line);
    if (command < 0) {
        QVERIFY(!parsed.command);
        QCOMPARE(parsed.error, error);
    } else {
        QCOMPARE(parsed.command, std::optional(ControlCommand(command)));
        QVERIFY(parsed.error.isEmpty());
    }
}

void ControlProtocolTest::everyCommandRoundTrips() {
    for (int value = int(ControlCommand::activate); value <= int(ControlCommand::quit); ++value) {
        const QByteArray line = requestLine(ControlCommand(value));
        QVERIFY(line.endsWith('\n'));
        QCOMPARE(line.count('\n'), 1);
        QCOMPARE(parseControlRequest(line.chopped(1)).command,
                 std::optional(ControlCommand(value)));
    }
}

void ControlProtocolTest::requestsWithAnArgument_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("command"); // -1: refused
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("error");
    QTest::newRow("remove-device")
        << QByteArray("remove-device SHA256:ab+/cd") << int(ControlCommand::removeDevice)
        << QStringLiteral("SHA256:ab+/cd") << QString();
    QTest::newRow("argument kept whole")
        << QByteArray("remove-device a b\r") << int(ControlCommand::removeDevice)
        << QStringLiteral("a b") << QString();
    QTest::newRow("no argument") << QByteArray("remove-device") << -1 << QString()
                                 << QStringLiteral("remove-device needs an argument");
    QTest::newRow("empty argument") << QByteArray("remove-device ") << -1 << QString()
                                    << QStringLiteral("remove-device needs an argument");
    QTest::newRow("devices takes none") << QByteArray("devices all") << -1 << QString()
                                        << QStringLiteral("devices takes no arguments");
}

void ControlProtocolTest::requestsWithAnArgument() {
    QFETCH(QByteArray, line);
    QFETCH(int, command);
    QFETCH(QString, argument);
    QFETCH(QString, error);
    const ParsedRequest parsed = parseControlRequest(line);
    QCOMPARE(parsed.error, error);
    QCOMPARE(parsed.argument, argument);
    if (command < 0)
        QVERIFY(!parsed.command);
    else
        QCOMPARE(parsed.command, std::optional(ControlCommand(command)));
    if (command >= 0) {
        const QByteArray sent = requestLine(ControlCommand(command), argument);
        QCOMPARE(parseControlRequest(sent.chopped(1)).argument, argument);
    }
}

void ControlProtocolTest::parsesRepliesAndEvents_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<ControlMessage::Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    using Kind = ControlMessage::Kind;
    QTest::newRow("bare ok") << QByteArray("ok") << true << Kind::ok << QString() << QByteArray()
                             << QString();
    QTest::newRow("ok with JSON") << QByteArray("ok {\"a\":1}") << true << Kind::ok << QString()
                                  << QByteArray("{\"a\":1}") << QString();
    QTest::newRow("error") << QByteArray("error no such thing") << true << Kind::error << QString()
                           << QByteArray() << QStringLiteral("no such thing");
    QTest::newRow("event") << QByteArray("event paired {\"device\":\"P\"}") << true << Kind::event
                           << QStringLiteral("paired") << QByteArray("{\"device\":\"P\"}")
                           << QString();
    QTest::newRow("event without payload")
        << QByteArray("event pairing-ended") << true << Kind::event
        << QStringLiteral("pairing-ended") << QByteArray() << QString();
    QTest::newRow("event without name")
        << QByteArray("event ") << false << Kind::ok << QString() << QByteArray() << QString();
    QTest::newRow("okay is not ok")
        << QByteArray("okay") << false << Kind::ok << QString() << QByteArray() << QString();
    QTest::newRow("error not UTF-8")
        << QByteArray("error \xff") << false << Kind::ok << QString() << QByteArray() << QString();
    QTest::newRow("nothing") << QByteArray() << false << Kind::ok << QString() << QByteArray()
                             << QString();
}

void ControlProtocolTest::parsesRepliesAndEvents() {
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    const std::optional<ControlMessage> message = parseControlMessage(line);
    QCOMPARE(message.has_value(), valid);
    if (!valid)
        return;
    QFETCH(ControlMessage::Kind, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    QCOMPARE(message->kind, kind);
    QCOMPARE(message->name, name);
    QCOMPARE(message->payload, payload);
    QCOMPARE(message->text, text);
}

void ControlProtocolTest::repliesStayOneLine() {
    // A reason with line breaks must not split the reply into two.
    const QByteArray error = errorLine(QStringLiteral("first\nsecond\r\nthird"));
    QCOMPARE(error, QByteArray("error first second  third\n"));
    QCOMPARE(parseControlMessage(error.chopped(1))->text, QStringLiteral("first second  third"));

    // A log piece full of line breaks travels as one event line.
    const QString logs = QStringLiteral("[TarvikMac] a\n[etserver] b\r\nc\n");
    const QByteArray event = eventLine(logEvent(), encodeTextField(QStringLiteral("text"), logs));
    QCOMPARE(event.count('\n'), 1);
    const std::optional<ControlMessage> parsed = parseControlMessage(event.chopped(1));
    QVERIFY(parsed);
    QCOMPARE(decodeTextField(parsed->payload, QStringLiteral("text")), std::optional(logs));
    QCOMPARE(okLine(), QByteArray("ok\n"));
}

void ControlProtocolTest::payloadsRoundTrip() {
    const ServerInfo server{true, 2022, 4242, true, true, false, QStringLiteral("no etserver")};
    QCOMPARE(decodeServerInfo(encodeServerInfo(server)), std::optional(server));
    const PairingInfo pairing{QStringLiteral("012345"), QStringLiteral("192.168.1.20"), 8080, 4321};
    QCOMPARE(decodePairingInfo(encodePairingInfo(pairing)), std::optional(pairing));
    const QString text = QStringLiteral("Work Phone \u2192 \"quoted\" / \\ \t");
    QCOMPARE(
        decodeTextField(encodeTextField(QStringLiteral("device"), text), QStringLiteral("device")),
        std::optional(text));
    const DeviceListInfo devices{
        {{text, QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:a+/b"),
          QStringLiteral("2026-03-07"), true, false},
         {QString(), QStringLiteral("ssh-rsa"), QStringLiteral("SHA256:c"),
          QStringLiteral("2025-11-02"), false, true}},
        QStringLiteral("devices.json cannot be read")};
    QCOMPARE(decodeDeviceList(encodeDeviceList(devices)), std::optional(devices));
}

void ControlProtocolTest::payloadsRejectWrongShapes_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not JSON") << QByteArray("{nope");
    QTest::newRow("array") << QByteArray("[1]");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("wrong types") << QByteArray(
        "{\"code\":123456,\"address\":\"a\",\"pairingPort\":\"8080\","
        "\"running\":\"yes\",\"logs\":1}");
}

void ControlProtocolTest::payloadsRejectWrongShapes() {
    QFETCH(QByteArray, json);
    QVERIFY(!decodeServerInfo(json));
    QVERIFY(!decodePairingInfo(json));
    QVERIFY(!decodeTextField(json, QStringLiteral("logs")));
    QVERIFY(!decodeDeviceList(json));
}

void ControlProtocolTest::endpointLocation_data() {
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("directory");
    QTest::newRow("configured wins")
        << QStringLiteral("/srv/t/run/") << QStringLiteral("/run/user/7")
        << QStringLiteral("/run/user/7") << QStringLiteral("/srv/t/run");
    QTest::newRow("XDG runtime folder") << QString() << QStringLiteral("/run/user/7") << QString()
                                        << QStringLiteral("/run/user/7/tarvikmac");
    QTest::newRow("no XDG") << QString() << QString() << QString()
                            << QStringLiteral("/tmp/tarvikmac-7");
    QTest::newRow("relative XDG ignored") << QString() << QStringLiteral("run/user/7") << QString()
                                          << QStringLiteral("/tmp/tarvikmac-7");
    // From cron or su: no variable, but the login's folder is there.
    QTest::newRow("no XDG, the login's runtime folder")
        << QString() << QString() << QStringLiteral("/run/user/7")
        << QStringLiteral("/run/user/7/tarvikmac");
    QTest::newRow("XDG before the login's runtime folder")
        << QString() << QStringLiteral("/xdg") << QStringLiteral("/run/user/7")
        << QStringLiteral("/xdg/tarvikmac");
}

void ControlProtocolTest::endpointLocation() {
    QFETCH(QString, configured);
    QFETCH(QString, xdg);
    QFETCH(QString, login);
    QFETCH(QString, directory);
    const ControlEndpoint endpoint = controlEndpointFor(configured, xdg, 7, login);
    QCOMPARE(endpoint.directory, directory);
    QCOMPARE(endpoint.socketPath, directory + QStringLiteral("/control.socket"));
    QCOMPARE(endpoint.lockPath, directory + QStringLiteral("/instance.lock"));
}

QTEST_GUILESS_MAIN(ControlProtocolTest)
#include "tst_controlprotocol.moc"
