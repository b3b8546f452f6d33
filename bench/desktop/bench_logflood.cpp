// The desktop program while etserver floods its log (the stand-in writes
// 6,000 lines a second, each by itself and evenly spread, as sessions come
// and go), under Xvfb: the program's CPU time with no window open (a tray
// takes the icon), with the Settings window open on its General tab, and on
// its Logs tab. A window should cost at most half as much again as none.
// The peer is `cat` reading the same stand-in's lines from a pipe over the
// same time: the least any reader spends. BENCH_LOGFLOOD_SHOT=file.png saves
// the screen at the end.
//
//   bench_logflood [seconds per phase, default 20] [lines a second, default 6000]
//                  [program, default this build's]
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

QString freeDisplay() {
    for (int number = 70; number < 200; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
    return {};
}

double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromLatin1(stat.readAll());
    const QStringList fields = text.mid(text.lastIndexOf(u')') + 2).split(u' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(qint32(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(2000);
}

QString xdotool(const QStringList& arguments, const QString& display) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The id of the window whose title matches `title`, waiting for it to show.
QString windowNamed(const QString& title, const QString& display) {
    for (int i = 0; i < 200; ++i) {
        const QString id = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), title},
                                   display)
                               .section(u'\n', 0, 0);
        if (!id.isEmpty())
            return id;
        QThread::msleep(100);
    }
    return {};
}

QString settingsWindow(const QString& display) {
    return windowNamed(QStringLiteral("^Settings$"), display);
}

// A word as OCR reads it, without the dots it may read differently.
QString bareWord(const QString& text) {
    QString word = text.trimmed();
    while (word.endsWith(u'.') || word.endsWith(QChar(0x2026)))
        word.chop(1);
    return word;
}

// Where `word` is written in the window, by OCR of a picture of it, in
// the window's coordinates.
std::optional<QPoint> wordInWindow(const QString& window, const QString& word,
                                   const QString& display) {
    const QString picture =
        QDir::tempPath() +
        QStringLiteral("/bench_logflood-%1.png").arg(QCoreApplication::applicationPid());
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-display"), display,
                                                 QStringLiteral("-window"), window, picture});
    QProcess ocr;
    ocr.start(QStringLiteral("tesseract"), {picture, QStringLiteral("-"), QStringLiteral("tsv")});
    ocr.waitForFinished(30000);
    QFile::remove(picture);
    // Columns: level page block paragraph line word left top width height conf text.
    for (const QByteArray& line : ocr.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 12 && bareWord(QString::fromUtf8(fields[11])) == bareWord(word))
            return QPoint(fields[6].toInt() + fields[8].toInt() / 2,
                          fields[7].toInt() + fields[9].toInt() / 2);
    }
    return std::nullopt;
}

class Desktop {
public:
    Desktop(const QString& program, int linesPerSecond, bool withTray)
        : m_display(freeDisplay()) {
        m_xvfb.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1);
        for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
            QThread::msleep(50);
        if (withTray) {
            QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
            xenv.insert(QStringLiteral("DISPLAY"), m_display);
            m_trayer.setProcessEnvironment(xenv);
            m_trayer.start(QStringLiteral("trayer"),
                           {QStringLiteral("--edge"), QStringLiteral("top"),
                            QStringLiteral("--align"), QStringLiteral("right")});
            QThread::msleep(1000);
        }
        m_world.setAutoStart(true);
        {
            QSettings settings(m_world.config().settingsFile, QSettings::IniFormat);
            settings.setValue(QStringLiteral("hasCompletedOnboarding"), true);
        }
        QProcessEnvironment env = m_world.headlessEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("FAKE_ETSERVER_LINES_PER_SECOND"),
                   QString::number(linesPerSecond));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_program.setProcessEnvironment(env);
        // The console as a service manager's journal would take it.
        m_program.setStandardOutputFile(QProcess::nullDevice());
        m_program.setStandardErrorFile(QProcess::nullDevice());
        m_program.start(program, {});
        m_program.waitForStarted();
        // Start-up and the first flood settle.
        QThread::sleep(3);
    }
    ~Desktop() {
        stop(m_program);
        stop(m_trayer);
        stop(m_xvfb);
    }

    const QString& display() const { return m_display; }
    bool isRunning() const { return m_program.state() == QProcess::Running; }
    double cpuOver(int seconds) const {
        const double before = cpuSeconds(m_program.processId());
        QThread::sleep(seconds);
        return cpuSeconds(m_program.processId()) - before;
    }

private:
    QString m_display;
    QProcess m_xvfb;
    QProcess m_trayer;
    TestWorld m_world;
    QProcess m_program;
};

// CPU time of `cat` reading the stand-in's lines for `seconds`.
double catCpu(int linesPerSecond, int seconds) {
    QProcess server;
    QProcess reader;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FAKE_ETSERVER_LINES_PER_SECOND"), QString::number(linesPerSecond));
    server.setProcessEnvironment(env);
    server.setStandardOutputProcess(&reader);
    reader.setStandardOutputFile(QProcess::nullDevice());
    reader.start(QStringLiteral("cat"));
    server.start(QStringLiteral(TARVIK_FAKE_ETSERVER),
                 {QStringLiteral("--port"), QString::number(freeTcpPort())});
    if (!reader.waitForStarted() || !server.waitForStarted())
        return 0;
    QThread::sleep(1);
    const double before = cpuSeconds(reader.processId());
    QThread::sleep(seconds);
    const double cpu = cpuSeconds(reader.processId()) - before;
    stop(server);
    stop(reader);
    return cpu;
}

void report(const char* what, double cpu, int seconds, double base, double peer) {
    std::printf("%-34s CPU %6.2f s in %d s (%5.1f %% of a core)", what, cpu, seconds,
                100.0 * cpu / seconds);
    if (base > 0)
        std::printf(", %.2f x no window", cpu / base);
    if (peer > 0)
        std::printf(", %.2f x cat", cpu / peer);
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Each figure as it comes, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rate = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6000;
    const QString program =
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(TARVIK_EXECUTABLE);
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "import", "tesseract"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            std::printf("needs %s (scripts/install-deps.sh installs it)\n", tool);
            return 1;
        }
    }
    std::printf("etserver writing %d lines a second, evenly spread; %d s a phase\n", rate, seconds);

    const double peer = catCpu(rate, seconds);
    report("peer, cat reading the same lines:", peer, seconds, 0, 0);
    double none = 0;
    {
        // A tray takes the icon: no window opens by itself.
        Desktop desktop(program, rate, true);
        none = desktop.cpuOver(seconds);
        std::printf("Settings window shown: %s\n",
                    settingsWindow(desktop.display()).isEmpty() ? "no" : "yes (unexpected)");
        report("no window:", none, seconds, 0, peer);
    }
    {
        // No tray: the program's own window opens by itself, and its
        // "Settings..." row opens the Settings window, on General.
        Desktop desktop(program, rate, false);
        const QString fallback = windowNamed(QStringLiteral("^TarvikMac$"), desktop.display());
        const std::optional<QPoint> row =
            fallback.isEmpty()
                ? std::nullopt
                : wordInWindow(fallback, QStringLiteral("Settings..."), desktop.display());
        if (row) {
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), fallback,
                     QString::number(row->x()), QString::number(row->y()), QStringLiteral("click"),
                     QStringLiteral("1")},
                    desktop.display());
        }
        const QString window = settingsWindow(desktop.display());
        if (window.isEmpty() || !desktop.isRunning()) {
            std::printf("the Settings window did not open (program %s)\n",
                        desktop.isRunning() ? "running" : "gone");
            return 1;
        }
        report("Settings window, General tab:", desktop.cpuOver(seconds), seconds, none, peer);
        // The Logs tab, found by its label on a picture of the window.
        const std::optional<QPoint> logs =
            wordInWindow(window, QStringLiteral("Logs"), desktop.display());
        if (!logs) {
            std::printf("the Logs tab was not found\n");
            return 1;
        }
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                 QString::number(logs->x()), QString::number(logs->y()), QStringLiteral("click"),
                 QStringLiteral("1")},
                desktop.display());
        QThread::sleep(1);
        report("Settings window, Logs tab:", desktop.cpuOver(seconds), seconds, none, peer);
        // A picture of the screen at the end, to see which tab showed.
        if (const QString shot = qEnvironmentVariable("BENCH_LOGFLOOD_SHOT"); !shot.isEmpty()) {
            QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-display"), desktop.display(),
                               QStringLiteral("-window"), QStringLiteral("root"), shot});
        }
    }
    return 0;
}
