#include "app/HeadlessInstance.h"

#include "app/cli/ControlClient.h"
#include "app/control/ControlEndpoint.h"
#include "server/OrphanCleanup.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <csignal>

namespace {
// The arguments of `script` that run the executable with `arguments` on a
// new terminal, its screen copied to `typescript` and to script's output.
QStringList onTerminal(const QStringList& arguments, const QString& typescript) {
    QString command = QStringLiteral("exec '") + QStringLiteral(TARVIK_EXECUTABLE) + u'\'';
    for (const QString& argument : arguments)
        command += QStringLiteral(" '") + argument + u'\'';
    return {QStringLiteral("-qefc"), command, typescript};
}
} // namespace

HeadlessInstance::HeadlessInstance(const TestWorld& world)
    : m_world(world)
    , m_environment(world.headlessEnvironment()) {}

HeadlessInstance::~HeadlessInstance() {
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // The normal quit path, so etserver goes with it.
    ::kill(qint32(m_process->processId()), SIGTERM);
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    if (const qint32 server = etserverPid())
        ::kill(server, SIGKILL);
}

void HeadlessInstance::setEnvironment(const QString& name, const QString& value) {
    m_environment.insert(name, value);
}

bool HeadlessInstance::start() {
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(m_environment);
    // Into a file: a pipe nobody reads while a test waits elsewhere would
    // fill up and stall the instance on its console.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(outputFile());
    if (m_onTerminal) {
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->start(QStringLiteral("script"),
                         onTerminal({QStringLiteral("--headless")}, outputFile()));
    } else {
        m_process->start(QStringLiteral(TARVIK_EXECUTABLE), {QStringLiteral("--headless")});
    }
    if (!m_process->waitForStarted())
        return false;
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning)
            return false;
        if (answers())
            return true;
        QThread::msleep(20);
    }
    return false;
}

bool HeadlessInstance::answers() const {
    ControlClient client;
    if (client.connectTo(socketPath(), 1000) != ControlClient::ConnectResult::connected)
        return false;
    const std::optional<ControlMessage> reply = client.request(ControlCommand::server, 5000);
    return reply && reply->kind == ControlMessage::Kind::ok;
}

bool HeadlessInstance::waitForExit(int timeoutMs) {
    return !m_process || m_process->waitForFinished(timeoutMs);
}

CommandResult HeadlessInstance::run(const QStringList& arguments, int timeoutMs) const {
    QProcess command;
    command.setProcessEnvironment(m_environment);
    command.start(QStringLiteral(TARVIK_EXECUTABLE), arguments);
    CommandResult result;
    if (!command.waitForStarted())
        return result;
    result.finished = command.waitForFinished(timeoutMs);
    if (!result.finished) {
        command.kill();
        command.waitForFinished(2000);
    }
    result.exitCode = command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    result.out = QString::fromUtf8(command.readAllStandardOutput());
    result.err = QString::fromUtf8(command.readAllStandardError());
    return result;
}

CommandResult HeadlessInstance::runOnTerminal(const QStringList& arguments, int timeoutMs) const {
    std::unique_ptr<QProcess> command = launchOnTerminal(arguments);
    CommandResult result;
    result.finished = command->waitForFinished(timeoutMs);
    if (!result.finished) {
        command->kill();
        command->waitForFinished(2000);
    }
    result.exitCode = command->exitStatus() == QProcess::NormalExit ? command->exitCode() : -1;
    result.out = QString::fromUtf8(command->readAllStandardOutput());
    result.err = QString::fromUtf8(command->readAllStandardError());
    return result;
}

std::unique_ptr<QProcess> HeadlessInstance::launchOnTerminal(const QStringList& arguments) const {
    auto command = std::make_unique<QProcess>();
    command->setProcessEnvironment(m_environment);
    command->start(QStringLiteral("script"), onTerminal(arguments, QProcess::nullDevice()));
    command->waitForStarted();
    return command;
}

std::unique_ptr<QProcess> HeadlessInstance::launch(const QStringList& arguments) const {
    auto command = std::make_unique<QProcess>();
    command->setProcessEnvironment(m_environment);
    command->start(QStringLiteral(TARVIK_EXECUTABLE), arguments);
    command->waitForStarted();
    return command;
}

QString HeadlessInstance::runtimeDir() const {
    return m_world.config().runtimeDir;
}

QString HeadlessInstance::socketPath() const {
    return controlEndpointFor(runtimeDir(), {}, 0).socketPath;
}

QString HeadlessInstance::pidFile() const {
    return m_world.headlessPidFile();
}

qint32 HeadlessInstance::etserverPid() const {
    return readPidFile(pidFile()).pid.value_or(0);
}

qint32 HeadlessInstance::waitForEtserverPid(int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (const qint32 pid = etserverPid(); pid > 0 || deadline.hasExpired())
            return pid;
        QThread::msleep(20);
    }
}

QString HeadlessInstance::outputFile() const {
    return m_world.path() + QStringLiteral("/instance-output.txt");
}

QString HeadlessInstance::output() const {
    QFile file(outputFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString waitForLine(QProcess& process, QString& seen, int timeoutMs,
                    const std::function<bool(const QString&)>& accept) {
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype checked = 0;
    while (true) {
        const bool ended = process.state() == QProcess::NotRunning;
        seen += QString::fromUtf8(process.readAllStandardOutput());
        const QStringList lines = seen.split(u'\n');
        // The last piece may be a line still being written.
        for (qsizetype i = checked; i + 1 < lines.size(); ++i) {
            if (accept(lines[i]))
                return lines[i];
        }
        checked = std::max<qsizetype>(0, lines.size() - 1);
        if (deadline.hasExpired() || ended)
            return {};
        process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
}
