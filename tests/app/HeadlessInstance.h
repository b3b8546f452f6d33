#pragma once

#include "support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

#include <memory>

// What a run of the executable printed and how it ended.
struct CommandResult {
    int exitCode = -1;
    bool finished = false;
    QString out;
    QString err;
};

// The real executable, run `--headless` inside a TestWorld: its own home,
// XDG folders, control folder, ports, the stand-in etserver and a stray-server
// search that sees only this world's etserver. The commands run by run()
// get the same environment, so they find this instance and no other.
class HeadlessInstance {
public:
    explicit HeadlessInstance(const TestWorld& world);
    ~HeadlessInstance();

    void setEnvironment(const QString& name, const QString& value);
    // Runs the instance on a terminal of its own (util-linux `script`),
    // whose screen output() then reads, line ends as "\r\n".
    void setOnTerminal(bool onTerminal) { m_onTerminal = onTerminal; }

    // Starts `tarvikmac --headless` and waits until it answers on its
    // control socket with the supervisor attached.
    bool start();
    QProcess& process() { return *m_process; }
    // Waits for the instance to end by itself.
    bool waitForExit(int timeoutMs);

    // Runs `tarvikmac <arguments>` to its end.
    CommandResult run(const QStringList& arguments, int timeoutMs = 30000) const;
    // Starts `tarvikmac <arguments>` and leaves it running.
    std::unique_ptr<QProcess> launch(const QStringList& arguments) const;
    // The same with a terminal as the command's standard output; the
    // process's own standard output is what the terminal received.
    CommandResult runOnTerminal(const QStringList& arguments, int timeoutMs = 30000) const;
    std::unique_ptr<QProcess> launchOnTerminal(const QStringList& arguments) const;

    QString runtimeDir() const;
    QString socketPath() const;
    QString pidFile() const;
    // The etserver pid the supervisor's pid file names, 0 when none.
    qint32 etserverPid() const;
    // The same, waiting up to `timeoutMs` for the server to write it.
    qint32 waitForEtserverPid(int timeoutMs = 10000) const;
    // What the instance printed so far (stdout and stderr).
    QString output() const;

private:
    bool answers() const;
    QString outputFile() const;

    const TestWorld& m_world;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
    bool m_onTerminal = false;
};

// Waits until `process` printed a line for which `accept` is true, reading
// standard output; returns that line, or nothing on timeout.
QString waitForLine(QProcess& process, QString& seen, int timeoutMs,
                    const std::function<bool(const QString&)>& accept);
