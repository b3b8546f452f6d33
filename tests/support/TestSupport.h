#pragma once

#include "core/AppConfig.h"
#include "platform/NetworkInterfaces.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A private world for one test: its own home, support folder, settings
// file, free ports and a link to the stand-in etserver. Its own support
// folder means its own pid file, so the stray-server clean-up finds only
// the servers this test started with it.
class TestWorld {
public:
    TestWorld();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString etserver() const { return m_dir.path() + QStringLiteral("/bin/etserver"); }
    AppConfig config() const { return m_config; }
    AppConfig& mutableConfig() { return m_config; }
    void setAutoStart(bool enabled) const;
    // The environment that runs the real `tarvikmac` inside this world: its
    // folders, ports and stand-in etserver, no DNS-SD announcement.
    QProcessEnvironment headlessEnvironment() const;
    // The pid file the program run with that environment writes.
    QString headlessPidFile() const;
    // Starts the stand-in as a stray server outside any supervisor (it is
    // not our child, like a server left by a crashed run). Returns its pid.
    qint32 startStrayServer(const QStringList& environment = {}) const;
    // The same with its own command line after "--port N" in place of this
    // world's --pidfile and --logdir.
    qint32 startStrayServerWith(const QStringList& arguments,
                                const QStringList& environment = {}) const;
    // The pid file of this world's support folder.
    QString pidFile() const { return m_config.supportDir + QStringLiteral("/etserver.pid"); }
    // Points the world's etserver at the real Eternal Terminal server of
    // this build instead of the stand-in; false when it was not built.
    bool useRealEtserver() const;

private:
    QTemporaryDir m_dir;
    AppConfig m_config;
};

// The reference walk: the IPv4 entries of getifaddrs(), in its order, to
// hold what the program finds against.
QList<InterfaceAddress> ipv4InterfacesViaGetifaddrs();
// The default routes of the main table as `ip -4 route` lists them.
QList<DefaultRoute> defaultRoutesViaIp();

// A TCP port that was free a moment ago on 127.0.0.1.

quint16 freeTcpPort();

// A phone's pairing request from `source` (a loopback address) with `key`;
// the answer's status line, or "" when nobody listens. Keeps the event loop
// turning, so the listener may run on this very thread.
QByteArray pairFrom(quint16 port, const QString& code, const QString& source,
                    const QByteArray& deviceName, const QByteArray& key);
// Waits, running the event loop, until something accepts on 127.0.0.1:port.
bool waitForTcpPort(quint16 port, int timeoutMs);

// The whole file; empty when it cannot be read.
QByteArray readAll(const QString& path);
// Replaces the file's content; false unless every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes);

// Collects console lines for the lifetime of the object.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    QStringList lines() const { return *m_lines; }
    bool contains(const QString& line) const { return m_lines->contains(line); }

private:
    std::shared_ptr<QStringList> m_lines = std::make_shared<QStringList>();
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    Q_DISABLE_COPY_MOVE(ScopedEnv)

private:
    QByteArray m_name;
    QByteArray m_old;
    bool m_hadValue;
};

// A process's resident memory in KiB, from /proc; -1 when it cannot be read.
qint64 residentKiBOf(qint64 pid);

// Waits up to `timeoutMs` for `pid` to be gone (or a zombie).
bool waitForProcessGone(qint32 pid, int timeoutMs);

// The real Eternal Terminal program of this build ("etserver", "etterminal",
// "et"), as scripts/build-etserver.sh made it; empty when it was not built.
QString realEtProgram(const QString& name);

// A test of the real Eternal Terminal skips where it was not built, but
// fails on CI (TARVIK_REQUIRE_REAL_ETSERVER=1), where it must run.
#define SKIP_WITHOUT_REAL_ETSERVER()                                                               \
    do {                                                                                           \
        if (realEtProgram(QStringLiteral("etserver")).isEmpty()) {                                 \
            const char* why = "the real etserver was not built: run scripts/build-etserver.sh "    \
                              "and build again";                                                   \
            if (qEnvironmentVariable("TARVIK_REQUIRE_REAL_ETSERVER") == u"1")                      \
                QFAIL(why);                                                                        \
            QSKIP(why);                                                                            \
        }                                                                                          \
    } while (false)

// Why `ip netns` cannot make and enter a network namespace here (it makes
// one, then cannot enter it in a chroot whose / is no mount point), or
// empty when it can. Probed once per process; needs root.
QString namespaceProblem();

// A test that needs a network namespace skips where none can be made, but
// fails on CI (TARVIK_REQUIRE_NETNS=1), where it must run.
#define SKIP_WITHOUT_NAMESPACE(reason)                                                             \
    do {                                                                                           \
        if (qEnvironmentVariable("TARVIK_REQUIRE_NETNS") == u"1")                                  \
            QFAIL(qPrintable(reason));                                                             \
        QSKIP(qPrintable(reason));                                                                 \
    } while (false)
