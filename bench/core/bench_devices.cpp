// The paired devices at scale: an authorized_keys of 10,000 of our entries
// (as pairings leave them) and what each operation on it costs beside the
// plain tool that does the same work: `tarvikmac devices` (no program
// running, so the command reads the files itself) beside `ssh-keygen -lf`;
// `tarvikmac devices remove FINGERPRINT --yes` beside `grep -v` and `mv`;
// a pairing's key install (PairedDevices::storePairing, in this process)
// beside an append with fsync of the same bytes; and the running
// program's resident memory before and after it listed them. Min and
// median over the rounds; prints its figures, never fails on a number.
//
//   bench_devices [keys, default 10000] [rounds, default 5]
//
// Its files live under TMPDIR: point that at a folder on the disk a home
// would be on (fsync costs nothing on a tmpfs).
#include "common/Series.h"

#include "core/AuthorizedKeys.h"
#include "core/KeyFingerprint.h"
#include "core/PairedDevices.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
// An ed25519 public key line with random key bytes: what ssh-keygen and
// sshd read, without making 10,000 real key pairs.
QString randomKey(int index) {
    QByteArray blob;
    const auto putString = [&](const QByteArray& bytes) {
        const quint32 size = quint32(bytes.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            blob.append(char((size >> shift) & 0xff));
        blob.append(bytes);
    };
    putString("ssh-ed25519");
    QByteArray key(32, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
    putString(key);
    return QStringLiteral("ssh-ed25519 %1 phone-%2")
        .arg(QString::fromLatin1(blob.toBase64()))
        .arg(index);
}

void printPair(const char* what, const Series& ours, const char* peer, const Series& theirs) {
    std::printf("%-28s ours %8.2f / %8.2f ms   %-24s %8.2f / %8.2f ms   %.2fx\n", what, ours.min(),
                ours.median(), peer, theirs.min(), theirs.median(),
                theirs.median() > 0 ? ours.median() / theirs.median() : 0);
}

double timeMs(const QString& program, const QStringList& arguments,
              const QProcessEnvironment& environment, QByteArray* output = nullptr) {
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    process.waitForFinished(120'000);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (output)
        *output = process.readAllStandardOutput() + process.readAllStandardError();
    return ms;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10'000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    TestWorld world;
    world.setAutoStart(true);
    QDir().mkpath(world.home() + QStringLiteral("/.ssh"));
    const QString keyFile = authorizedKeysPath(world.home());
    std::vector<QString> keys;
    QByteArray content =
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHandAddedKeyOfTheUserXXXXXXXXXXXXXXXXXXXX "
        "user@laptop\n";
    const QDate day(2026, 11, 1);
    for (int i = 0; i < count; ++i) {
        keys.push_back(randomKey(i));
        content += authorizedKeysEntry(keys.back(), day);
    }
    const auto writeKeys = [&] {
        QFile file(keyFile);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    };
    writeKeys();
    std::printf("files in %s\n", qPrintable(world.path()));
    std::printf("authorized_keys: %d entries of ours and one of the user's, %lld bytes; %d rounds; "
                "min / median\n",
                count, static_cast<long long>(content.size()), rounds);

    QProcessEnvironment environment = world.headlessEnvironment();
    // No program runs: the command reads and edits the files itself.
    environment.insert(QStringLiteral("TARVIKMAC_RUNTIME_DIR"),
                       world.path() + QStringLiteral("/no-program"));
    const QString tarvik = QStringLiteral(TARVIK_EXECUTABLE);

    Series list;
    Series keygen;
    Series removal;
    Series grepMove;
    Series install;
    Series append;
    QByteArray sample;
    for (int round = 0; round < rounds; ++round) {
        list.values.push_back(timeMs(tarvik, {QStringLiteral("devices")}, environment,
                                     round == 0 ? &sample : nullptr));
        keygen.values.push_back(
            timeMs(QStringLiteral("ssh-keygen"), {QStringLiteral("-lf"), keyFile}, environment));

        // A different phone each round, from the middle of the file.
        const QString key = keys[size_t(count / 2 + round)];
        const QString fingerprint = keyIdentity(key.toUtf8()).value_or(KeyIdentity{}).fingerprint;
        removal.values.push_back(timeMs(tarvik,
                                        {QStringLiteral("devices"), QStringLiteral("remove"),
                                         fingerprint, QStringLiteral("--yes")},
                                        environment));
        writeKeys();
        const QString line = key.section(u' ', 1, 1);
        grepMove.values.push_back(
            timeMs(QStringLiteral("sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("grep -vF '%1' '%2' > '%2.new' && mv '%2.new' '%2'")
                        .arg(line, keyFile)},
                   environment));
        writeKeys();

        // A pairing's key, through the program's own code.
        const QString newKey = randomKey(count + round);
        {
            PairedDevices devices(world.config());
            QElapsedTimer clock;
            clock.start();
            devices.storePairing(QStringLiteral("Bench Phone"), newKey,
                                 QDateTime::currentDateTimeUtc());
            install.values.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        writeKeys();
        {
            const QByteArray bytes = authorizedKeysEntry(newKey, day);
            QElapsedTimer clock;
            clock.start();
            const int fd =
                ::open(keyFile.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0) {
                ::write(fd, bytes.constData(), size_t(bytes.size()));
                ::fsync(fd);
                ::close(fd);
            }
            append.values.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        writeKeys();
        QFile::remove(world.config().supportDir + QStringLiteral("/devices.json"));
    }
    std::printf("`tarvikmac devices` printed %lld lines\n",
                static_cast<long long>(sample.count('\n')));
    printPair("devices list", list, "ssh-keygen -lf", keygen);
    printPair("devices remove", removal, "grep -v and mv", grepMove);
    printPair("pairing's key install", install, "append with fsync", append);

    // The running program's memory around a list it makes for a client.
    QProcess program;
    program.setProcessEnvironment(world.headlessEnvironment());
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(tarvik, {QStringLiteral("--headless")});
    if (program.waitForStarted() && waitForTcpPort(world.config().pairingPort, 10'000)) {
        QThread::msleep(2000);
        const qint64 before = residentKiBOf(program.processId());
        timeMs(tarvik, {QStringLiteral("devices")}, world.headlessEnvironment());
        QThread::msleep(1000);
        const qint64 right = residentKiBOf(program.processId());
        QThread::msleep(10'000);
        const qint64 after = residentKiBOf(program.processId());
        std::printf("program VmRSS before the list %lld KiB, 1 s after %lld KiB, 10 s after %lld "
                    "KiB (%+lld KiB kept)\n",
                    static_cast<long long>(before), static_cast<long long>(right),
                    static_cast<long long>(after), static_cast<long long>(after - before));
    } else {
        std::printf("the program did not come up\n");
    }
    program.terminate();
    program.waitForFinished(5000);
    return 0;
}
