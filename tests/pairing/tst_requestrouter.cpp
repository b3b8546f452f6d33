// The one router the listener and the fuzzer share: the route comes from
// the request line alone, the pairing answer from the whole request.
#include "pairing/PairingTexts.h"
#include "pairing/RequestRouter.h"

#include <QTest>

namespace {
const QString kCode = QStringLiteral("012345");
const QString kKey = QStringLiteral(
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGq3V5dYgAUfm2pZ0gXk4A0cq9n0jz8WmM4hJ0sQx7yT phone");
} // namespace

class TestRequestRouter : public QObject {
    Q_OBJECT
private slots:
    void plans_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("route");
        QTest::addColumn<QByteArray>("response");
        const QByteArray notFound =
            textResponse(PairingTexts::notFound(), PairingTexts::bodyNotFound());
        const QByteArray paired = textResponse(PairingTexts::ok(), PairingTexts::bodyPaired());
        QTest::newRow("status: the checks answer") << QStringLiteral("GET /status HTTP/1.1\r\n\r\n")
                                                   << int(RequestRoute::status) << QByteArray();
        QTest::newRow("unknown path") << QStringLiteral("GET /other HTTP/1.1\r\n\r\n")
                                      << int(RequestRoute::notFound) << notFound;
        QTest::newRow("pair named in a header only")
            << QStringLiteral("GET / HTTP/1.1\r\nX: /pair?token=012345\r\n\r\n")
            << int(RequestRoute::notFound) << notFound;
        QTest::newRow("pairing with its key in the body")
            << QStringLiteral("POST /pair?token=012345 HTTP/1.1\r\nX-Device-Name: P\r\n\r\n") + kKey
            << int(RequestRoute::pairing) << paired;
        QTest::newRow("pairing with the code only in the body")
            << QStringLiteral("POST /pair HTTP/1.1\r\n\r\ntoken=012345")
            << int(RequestRoute::pairing)
            << textResponse(PairingTexts::unauthorized(), PairingTexts::bodyInvalidCode());
    }

    void plans() {
        QFETCH(QString, request);
        QFETCH(int, route);
        QFETCH(QByteArray, response);
        const PairingSnapshot snapshot{true, true, kCode};
        const RequestPlan plan = planRequest(request, snapshot);
        QCOMPARE(int(plan.route), route);
        QCOMPARE(plan.decision.response, response);
        QCOMPARE(plan.decision.accepted.has_value(),
                 response == textResponse(PairingTexts::ok(), PairingTexts::bodyPaired()));
    }

    void pairingReadsTheSnapshotItIsGiven() {
        const QString request = QStringLiteral("POST /pair?token=012345 HTTP/1.1\r\n\r\n") + kKey;
        QCOMPARE(planRequest(request, {true, false, kCode}).decision.response,
                 textResponse(PairingTexts::forbidden(), PairingTexts::bodyNotPairing()));
        QCOMPARE(planRequest(request, {false, false, QString()}).decision.response,
                 textResponse(PairingTexts::unavailable(), PairingTexts::bodyServerNotReady()));
        const RequestPlan accepted = planRequest(request, {true, true, kCode});
        QVERIFY(accepted.decision.accepted);
        QCOMPARE(accepted.decision.accepted->publicKey, kKey);
    }
};

QTEST_GUILESS_MAIN(TestRequestRouter)
#include "tst_requestrouter.moc"
