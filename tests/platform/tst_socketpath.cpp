// The listening socket at a path, found from an earlier answer without
// reading the kernel's whole table: a hint that no longer holds (the
// socket closed, another bound the name, it never listened, it listens
// elsewhere) still gives the true listener, and a process's descriptor is
// found whatever descriptor the hint names.
#include "platform/SocketPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Hint {
    none,
    theListener,
    listenerElsewhere,
    closedListener,
    replacedListener,
    boundNotListening,
    noSuchSocket,
};

// A Unix socket bound to `path`, listening or not; closed with the object.
class BoundSocket {
public:
    BoundSocket(const QString& path, bool listening) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(),
                    std::min(size_t(native.size()), sizeof address.sun_path - 1));
        ::unlink(native.constData());
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            (listening && ::listen(m_fd, 4) != 0))
            close();
    }
    ~BoundSocket() { close(); }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    int fd() const { return m_fd; }
    // The socket's own inode, as the kernel's table and /proc name it.
    quint64 inode() const {
        struct stat info = {};
        return m_fd >= 0 && ::fstat(m_fd, &info) == 0 ? quint64(info.st_ino) : 0;
    }
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

} // namespace

class TestSocketPath : public QObject {
    Q_OBJECT
private slots:
    void listenerWhateverTheHint_data();
    void listenerWhateverTheHint();
    void descriptorWhateverTheHint();
    void questionsInARowOverABigTable();
};

void TestSocketPath::listenerWhateverTheHint_data() {
    QTest::addColumn<Hint>("hint");
    QTest::addColumn<bool>("listens");
    QTest::newRow("no hint") << Hint::none << true;
    QTest::newRow("the listener itself") << Hint::theListener << true;
    QTest::newRow("a socket listening at another path") << Hint::listenerElsewhere << true;
    QTest::newRow("our listener closed, its file left") << Hint::closedListener << false;
    QTest::newRow("the name bound again by another listener") << Hint::replacedListener << true;
    QTest::newRow("a socket bound there that never listened") << Hint::boundNotListening << false;
    QTest::newRow("no such socket") << Hint::noSuchSocket << true;
}

void TestSocketPath::listenerWhateverTheHint() {
    QFETCH(Hint, hint);
    QFETCH(bool, listens);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("et.fifo"));
    const QString otherPath = folder.filePath(QStringLiteral("other.fifo"));

    auto first = std::make_unique<BoundSocket>(path, hint != Hint::boundNotListening);
    QVERIFY(first->fd() >= 0);
    const BoundSocket elsewhere(otherPath, true);
    QVERIFY(elsewhere.fd() >= 0);
    std::unique_ptr<BoundSocket> second;
    std::optional<quint64> known;
    quint64 expected = first->inode();
    switch (hint) {
    case Hint::none:
        break;
    case Hint::theListener:
    case Hint::boundNotListening:
        known = first->inode();
        break;
    case Hint::listenerElsewhere:
        known = elsewhere.inode();
        break;
    case Hint::closedListener:
        known = first->inode();
        first->close();
        break;
    case Hint::replacedListener:
        // It unlinks the name and binds its own, as a second server does.
        known = first->inode();
        second = std::make_unique<BoundSocket>(path, true);
        QVERIFY(second->fd() >= 0);
        expected = second->inode();
        break;
    case Hint::noSuchSocket:
        known = 0xfffffff0U;
        break;
    }

    const SocketPathFacts facts = inspectSocketPath(path, known);
    QCOMPARE(facts.kind, SocketPathFacts::Kind::socket);
    QCOMPARE(facts.ownerUid, quint32(::getuid()));
    QCOMPARE(facts.listener, listens ? std::optional(expected) : std::nullopt);
    // The hint changes the cost of the answer, never the answer.
    QCOMPARE(facts.listener, inspectSocketPath(path).listener);
}

void TestSocketPath::descriptorWhateverTheHint() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const BoundSocket listener(folder.filePath(QStringLiteral("et.fifo")), true);
    const BoundSocket unrelated(folder.filePath(QStringLiteral("other.fifo")), true);
    QVERIFY(listener.fd() >= 0 && unrelated.fd() >= 0);
    const qint32 self = qint32(::getpid());
    const quint64 inode = listener.inode();

    QCOMPARE(descriptorHoldingSocket(self, inode), std::optional(listener.fd()));
    QCOMPARE(descriptorHoldingSocket(self, inode, listener.fd()), std::optional(listener.fd()));
    // Another socket's descriptor, or none open at all, as the hint.
    QCOMPARE(descriptorHoldingSocket(self, inode, unrelated.fd()), std::optional(listener.fd()));
    QCOMPARE(descriptorHoldingSocket(self, inode, 1000), std::optional(listener.fd()));
    QVERIFY(processHoldsSocket(self, inode));
    // A socket this process does not hold.
    QCOMPARE(descriptorHoldingSocket(self, inode + 1000000, listener.fd()), std::nullopt);
}

namespace {
int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}
} // namespace

// Questions one after another, whole-table ones among them whose answers
// take several reads: each gets its own answer, none left over from the
// one before, and they cost no descriptor each.
void TestSocketPath::questionsInARowOverABigTable() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    std::vector<std::unique_ptr<BoundSocket>> crowd;
    for (int i = 0; i < 600; ++i) {
        crowd.push_back(
            std::make_unique<BoundSocket>(folder.filePath(QStringLiteral("s%1").arg(i)), true));
        QVERIFY(crowd.back()->fd() >= 0);
    }
    const QString path = folder.filePath(QStringLiteral("et.fifo"));
    auto listener = std::make_unique<BoundSocket>(path, true);
    QCOMPARE(inspectSocketPath(path).listener, std::optional(listener->inode()));
    const int descriptors = openDescriptors();
    for (int round = 0; round < 50; ++round) {
        const quint64 inode = listener->inode();
        QCOMPARE(inspectSocketPath(path, inode).listener, std::optional(inode));
        QCOMPARE(inspectSocketPath(path).listener, std::optional(inode));
        // Bound anew: the old hint now names no socket.
        listener = std::make_unique<BoundSocket>(path, true);
        QCOMPARE(inspectSocketPath(path, inode).listener, std::optional(listener->inode()));
    }
    QCOMPARE(openDescriptors(), descriptors);
}

QTEST_GUILESS_MAIN(TestSocketPath)
#include "tst_socketpath.moc"
