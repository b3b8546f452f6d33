// The one reader of the SSH wire format that the pairing's key check and
// the fingerprints share: fields in order, and no read past the blob.
#include "pairing/SshWireReader.h"

#include <QTest>

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestSshWireReader : public QObject {
    Q_OBJECT
private slots:
    void readsFieldsInOrder_data();
    void readsFieldsInOrder();
};

void TestSshWireReader::readsFieldsInOrder_data() {
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QList<QByteArray>>("fields"); // until the first that cannot be read
    QTest::addColumn<bool>("atEnd");
    // The length 15 is given by hand, 4 length bytes and the 11 characters of the type name,
    // because a constructor without it would stop at the first NUL and give an empty array.
    const QByteArray type("\0\0\0\x0bssh-ed25519", 15);
    QTest::newRow("type and key") << type + QByteArray("\0\0\0\x02xy", 6)
                                  << QList<QByteArray>{"ssh-ed25519", "xy"} << true;
    QTest::newRow("an empty field") << QByteArray("\0\0\0\0", 4) << QList<QByteArray>{""} << true;
    QTest::newRow("bytes after the fields")
        << type + QByteArray("\0\0", 2) << QList<QByteArray>{"ssh-ed25519"} << false;
    // The length says 5 and 3 bytes follow. The literal is split because a, b and c are hex
    // digits, and the escape would take them in if they came straight after it.
    QTest::newRow("a length past the end") << QByteArray("\0\0\0\x05"
                                                         "abc",
                                                         7)
                                           << QList<QByteArray>{} << false;
    // 0xfffffffd plus the 4 length bytes is 1 in 32 bits, so a bounds check that adds the two in
    // that width would let this length through.
    QTest::newRow("a length near 4 GiB") << QByteArray("\xff\xff\xff\xfd"
                                                       "abc",
                                                       7)
                                         << QList<QByteArray>{} << false;
    QTest::newRow("less than a length") << QByteArray("\0\0", 2) << QList<QByteArray>{} << false;
    QTest::newRow("nothing") << QByteArray() << QList<QByteArray>{} << true;
}

void TestSshWireReader::readsFieldsInOrder() {
    QFETCH(QByteArray, blob);
    QFETCH(QList<QByteArray>, fields);
    QFETCH(bool, atEnd);
    SshWireReader reader(blob);
    QList<QByteArray> read;
    // An empty field is still a value in the optional and keeps the loop going; it stops at the
    // first field that cannot be read.
    while (const std::optional<QByteArrayView> field = reader.string())
        read << field->toByteArray();
    QCOMPARE(read, fields);
    QCOMPARE(reader.atEnd(), atEnd);
}

QTEST_GUILESS_MAIN(TestSshWireReader)
#include "tst_sshwirereader.moc"
