/*
 * Pins down the JSON form of a status report by comparing hand-written bytes with what the encoder
 * returns, then checks how strict the decoder is. Two response/byte pairs feed both the
 * exact-bytes test and the round trip, so each pair has to change together. The rejection rows
 * start from an encoded sample, break one thing in it and expect no result. A last table checks
 * how a diagnostic check's state turns into the fields of a report entry.
 */
#include "diagnostics/DiagnosticCheck.h"
#include "diagnostics/StatusReport.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// addColumn and QFETCH carry values through Qt's meta-type system, which this makes StatusResponse
// known to. It has to stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(StatusResponse)

namespace {

const QString kArrowMessage =
    u"Remote Login is disabled. Enable it in System Settings → General → Sharing → Remote Login"_s;

StatusResponse sampleResponse() {
    StatusResponse response;
    response.ready = false;
    // The initialisers are positional: id, name, passed, message, canFix. The last entry has no
    // message, so its object in sampleBytes() has no "message" key.
    response.diagnostics = {
        {u"ssh_daemon"_s, u"Remote Login"_s, false, kArrowMessage, false},
        {u"ssh_dir"_s, u"SSH Directory"_s, false, u"~/.ssh directory doesn't exist"_s, true},
        {u"tailscale"_s, u"Tailscale"_s, true, std::nullopt, false},
    };
    response.hostname = u"Studio-Mac"_s;
    response.username = u"admin"_s;
    response.ip = u"192.168.1.20"_s;
    response.tailscaleIP = std::nullopt;
    response.pairingPort = 8080;
    return response;
}

// Key order matters here, as the bytes are compared as a whole. An empty optional is left out
// instead of being written as null, and a slash is written as \/, so ~/.ssh becomes ~\/.ssh.
QByteArray sampleBytes() {
    return QByteArray(
        "{\"ready\":false,\"diagnostics\":["
        "{\"id\":\"ssh_daemon\",\"name\":\"Remote Login\",\"passed\":false,\"message\":\"Remote "
        "Login is disabled. Enable it in System Settings \xE2\x86\x92 General \xE2\x86\x92 Sharing "
        "\xE2\x86\x92 Remote Login\",\"canFix\":false},"
        "{\"id\":\"ssh_dir\",\"name\":\"SSH Directory\",\"passed\":false,"
        "\"message\":\"~\\/.ssh directory doesn't exist\",\"canFix\":true},"
        "{\"id\":\"tailscale\",\"name\":\"Tailscale\",\"passed\":true,\"canFix\":false}],"
        "\"hostname\":\"Studio-Mac\",\"username\":\"admin\",\"ip\":\"192.168.1.20\","
        "\"pairingPort\":8080}");
}

// Covers what the plain sample does not: quotes, a backslash, a newline and slashes inside
// strings, two-byte UTF-8 characters, a present tailscaleIP and a port of 0. The passed entry
// still has a message and canFix set, so the encoder must not drop them because of passed.
StatusResponse awkwardResponse() {
    StatusResponse response;
    response.ready = true;
    response.diagnostics = {{u"a/b"_s, u"say \"hi\" \\ now\n"_s, true, u"//"_s, true}};
    response.hostname = u"Zürich"_s;
    response.username = u"é"_s;
    response.ip = u"100.64.0.1"_s;
    response.tailscaleIP = u"100.64.0.1"_s;
    response.pairingPort = 0;
    return response;
}

QByteArray awkwardBytes() {
    return QByteArray("{\"ready\":true,\"diagnostics\":[{\"id\":\"a\\/b\",\"name\":\"say "
                      "\\\"hi\\\" \\\\ now\\n\","
                      "\"passed\":true,\"message\":\"\\/\\/\",\"canFix\":true}],"
                      "\"hostname\":\"Z\xC3\xBCrich\",\"username\":\"\xC3\xA9\","
                      "\"ip\":\"100.64.0.1\",\"tailscaleIP\":\"100.64.0.1\",\"pairingPort\":0}");
}

// A full, valid document with every optional key present.
Json fullDocument() {
    // Starts from the encoder's own output, so the rejection tests depend on the encoder working.
    // The ordered Json type keeps the keys in the order they were written.
    StatusResponse response = sampleResponse();
    response.tailscaleIP = u"100.64.0.1"_s;
    return Json::parse(encodeStatusResponse(response).toStdString());
}

QByteArray bytesOf(const Json& document) {
    return QByteArray::fromStdString(document.dump());
}

} // namespace

class TestStatusReport : public QObject {
    Q_OBJECT

private slots:
    void encodesExactBytes_data() {
        QTest::addColumn<StatusResponse>("response");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("sample") << sampleResponse() << sampleBytes();
        QTest::newRow("escapes and UTF-8") << awkwardResponse() << awkwardBytes();
    }

    void encodesExactBytes() {
        QFETCH(StatusResponse, response);
        QFETCH(QByteArray, bytes);
        QCOMPARE(encodeStatusResponse(response), bytes);
    }

    // Qt Test finds a slot's rows by the _data suffix, so this wrapper is what lets the round trip
    // reuse the same rows.
    void roundTrip_data() { encodesExactBytes_data(); }

    void roundTrip() {
        QFETCH(StatusResponse, response);
        const auto decoded = decodeStatusResponse(encodeStatusResponse(response));
        // QVERIFY leaves the function on failure, so the optional is not dereferenced when
        // decoding gave nothing.
        QVERIFY(decoded);
        QVERIFY(*decoded == response);
    }

    void infoRoundTrip() {
        const DiagnosticInfo info{u"ssh_dir"_s, u"SSH Directory"_s, false, u"~/.ssh"_s, true};
        const QByteArray bytes = encodeDiagnosticInfo(info);
        QCOMPARE(bytes,
                 QByteArray("{\"id\":\"ssh_dir\",\"name\":\"SSH Directory\",\"passed\":false,"
                            "\"message\":\"~\\/.ssh\",\"canFix\":true}"));
        // Comparing with a wrapped optional makes a failed decode an ordinary mismatch, with no
        // dereference needed.
        QCOMPARE(decodeDiagnosticInfo(bytes), std::optional<DiagnosticInfo>(info));
    }

    void readersMatchKeysByName() {
        // Differs from the encoder's output in key order, whitespace, an unknown "extra" key and
        // explicit nulls. All of these must be accepted, and null for an optional field must read
        // as absent.
        const QByteArray reordered =
            " { \"pairingPort\" : 8080, \"ip\":\"10.0.0.5\",\n"
            "  \"username\":\"admin\", \"hostname\":\"box\", \"tailscaleIP\":null,\n"
            "  \"extra\":[1,2], \"diagnostics\":[{\"canFix\":false,\"passed\":true,\n"
            "  \"name\":\"Network\",\"id\":\"network\",\"message\":null}], \"ready\":true } ";
        const auto decoded = decodeStatusResponse(reordered);
        QVERIFY(decoded);
        QCOMPARE(decoded->pairingPort, 8080);
        QCOMPARE(decoded->tailscaleIP, std::nullopt);
        // The count comes first because first() needs a non-empty list.
        QCOMPARE(decoded->diagnostics.size(), 1);
        QCOMPARE(decoded->diagnostics.first().message, std::nullopt);
        QCOMPARE(decoded->diagnostics.first().id, u"network"_s);
    }

    void decodingRejects_data() {
        QTest::addColumn<QByteArray>("bytes");

        const QStringList topLevel = {u"ready"_s,    u"diagnostics"_s, u"hostname"_s,
                                      u"username"_s, u"ip"_s,          u"pairingPort"_s};
        // Each row edits a fresh document, so a rejection can only come from the one key removed.
        for (const QString& key : topLevel) {
            Json document = fullDocument();
            document.erase(key.toStdString());
            QTest::addRow("without %s", qPrintable(key)) << bytesOf(document);
        }
        for (const char* key : {"id", "name", "passed", "canFix"}) {
            Json document = fullDocument();
            document["diagnostics"][1].erase(key);
            QTest::addRow("entry without %s", key) << bytesOf(document);
        }

        const auto changed = [](const char* name, auto edit) {
            Json document = fullDocument();
            edit(document);
            QTest::newRow(name) << bytesOf(document);
        };
        changed("ready as text", [](Json& d) { d["ready"] = "true"; });
        changed("port as text", [](Json& d) { d["pairingPort"] = "8080"; });
        changed("port as fraction", [](Json& d) { d["pairingPort"] = 8080.5; });
        // This is 2^32. Cut down to 32 bits it would become 0, a port that the awkward sample
        // round-trips, so a decoder that narrows before checking the range would wrongly accept
        // it.
        changed("port too large", [](Json& d) { d["pairingPort"] = 4294967296LL; });
        changed("hostname null", [](Json& d) { d["hostname"] = nullptr; });
        // An optional key may be missing or null, but a value of the wrong type must fail the
        // whole decode and not count as absent.
        changed("tailscaleIP as number", [](Json& d) { d["tailscaleIP"] = 5; });
        changed("message as bool", [](Json& d) { d["diagnostics"][0]["message"] = false; });
        changed("diagnostics as object", [](Json& d) { d["diagnostics"] = Json::object(); });
        changed("entry not an object", [](Json& d) { d["diagnostics"][0] = "x"; });

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{\"ready\":");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("trailing garbage") << bytesOf(fullDocument()) + "x";
        // The byte 0xFF never occurs in UTF-8. It is put in after dumping because dump() throws on
        // strings that are not valid UTF-8.
        QTest::newRow("invalid UTF-8")
            << bytesOf(fullDocument()).replace("Studio-Mac", "Studio-\xff");
    }

    void decodingRejects() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(decodeStatusResponse(bytes), std::nullopt);
    }

    void optionalKeysMayBeMissing() {
        Json document = fullDocument();
        document.erase("tailscaleIP");
        // Entry 0 has a message in the sample, so erasing it really changes the document, and
        // first() below looks at that same entry.
        document["diagnostics"][0].erase("message");
        const auto decoded = decodeStatusResponse(bytesOf(document));
        QVERIFY(decoded);
        QCOMPARE(decoded->tailscaleIP, std::nullopt);
        QCOMPARE(decoded->diagnostics.first().message, std::nullopt);
    }

    void infoFromCheck_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("canAutoFix");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<bool>("hasMessage");
        QTest::addColumn<bool>("canFix");
        using K = DiagnosticStatus::Kind;
        // canAutoFix is true here and in the pending and checking rows while canFix is expected
        // false. Only the fixable kind yields true, so copying canAutoFix straight across would
        // fail.
        QTest::newRow("passed, fixable kind") << int(K::passed) << true << true << false << false;
        QTest::newRow("fixable") << int(K::fixable) << true << false << true << true;
        QTest::newRow("failed") << int(K::failed) << false << false << true << false;
        QTest::newRow("pending") << int(K::pending) << true << false << false << false;
        QTest::newRow("checking") << int(K::checking) << true << false << false << false;
    }

    void infoFromCheck() {
        QFETCH(int, kind);
        QFETCH(bool, canAutoFix);
        QFETCH(bool, passed);
        QFETCH(bool, hasMessage);
        QFETCH(bool, canFix);
        // Relies on the second initial check being the SSH directory one; the id and name
        // comparisons below fail if that order changes.
        DiagnosticCheck check = initialChecks().at(1);
        check.canAutoFix = canAutoFix;
        // Rows without a message pass a default QString and expect no message at all, not an empty
        // one.
        check.status = {DiagnosticStatus::Kind(kind), hasMessage ? u"why"_s : QString(), {}};
        const DiagnosticInfo info = diagnosticInfoFor(check);
        QCOMPARE(info.id, u"ssh_dir"_s);
        QCOMPARE(info.name, u"SSH Directory"_s);
        QCOMPARE(info.passed, passed);
        QCOMPARE(info.message.has_value(), hasMessage);
        if (hasMessage)
            QCOMPARE(*info.message, u"why"_s);
        QCOMPARE(info.canFix, canFix);
    }
};

QTEST_GUILESS_MAIN(TestStatusReport)
#include "tst_statusreport.moc"
