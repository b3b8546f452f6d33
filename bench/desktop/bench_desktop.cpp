// The desktop program as a user has it: under Xvfb with an XEmbed tray
// (trayer), the stand-in etserver running, setup completed. Prints the time
// from start to the tray icon shown (mapped in the tray and drawn), the
// time to open the panel (first and
// second time), and the CPU time and resident memory over an idle minute
// with the panel closed.
//
// The idle minute also counts wake-ups: context switches of every thread.
//
//   bench_desktop [idle seconds, default 60] [program, default this build's]
#include "common/WakeUps.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace {

QString run(const QString& program, const QStringList& arguments, const QString& display) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The centre of the program's icon window that trayer embedded, once the
// tray shows it: the window is mapped and its pixels hold the drawn icon
// (more than one colour), not merely a window made for it.
std::optional<QPoint> trayIconCentre(const QString& display) {
    static const QRegularExpression line(
        QStringLiteral(
            R"((0x[0-9a-f]+) "tarvikmac": \("tarvikmac" "tarvikmac"\)\s+(\d+)x(\d+)\+\S+\s+\+(\d+)\+(\d+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QString tree = run(QStringLiteral("xwininfo"),
                             {QStringLiteral("-root"), QStringLiteral("-tree")}, display);
    for (const QString& text : tree.split(u'\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        const int width = match.captured(2).toInt();
        const int height = match.captured(3).toInt();
        if (width > 32 || height > 32)
            continue;
        const QString state =
            run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), match.captured(1)}, display);
        if (!state.contains(QLatin1String("IsViewable")))
            continue;
        const QString colours =
            run(QStringLiteral("import"),
                {QStringLiteral("-window"), match.captured(1), QStringLiteral("-format"),
                 QStringLiteral("%k"), QStringLiteral("info:")},
                display);
        if (colours.trimmed().toInt() < 2)
            continue;
        return QPoint(match.captured(4).toInt() + width / 2,
                      match.captured(5).toInt() + height / 2);
    }
    return std::nullopt;
}

bool panelShown(const QString& display) {
    return !run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), QStringLiteral("^TarvikMac$")},
                display)
                .trimmed()
                .isEmpty();
}

// Waits for `condition`, polling; the milliseconds it took, or -1.
template <typename Condition> qint64 timeUntil(const QElapsedTimer& clock, Condition condition) {
    while (clock.elapsed() < 20000) {
        if (condition())
            return clock.elapsed();
        QThread::msleep(5);
    }
    return -1;
}

struct ProcessUse {
    double cpuSeconds = 0;
    qint64 rssKiB = 0;
    // The share of the shared libraries' pages, and what is the program's
    // alone: most of the RSS is Qt's code, shared with every Qt program.
    qint64 pssKiB = 0;
    qint64 privateDirtyKiB = 0;
    // Of that, the pages of mapped files (the libraries' data, written once
    // by the loader's relocations and their own start-up) and the rest:
    // heap, stacks and other anonymous memory: what the program itself holds.
    qint64 privateDirtyFilesKiB = 0;
    qint64 privateDirtyAnonymousKiB = 0;
};

qint64 fieldKiB(const QByteArray& text, const QByteArray& name) {
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

void printMemory(const char* when, const ProcessUse& use) {
    std::printf("%-30s RSS %.1f MB, PSS %.1f MB, private dirty %.1f MB (files' pages %.1f, "
                "anonymous %.1f)\n",
                when, double(use.rssKiB) / 1024.0, double(use.pssKiB) / 1024.0,
                double(use.privateDirtyKiB) / 1024.0, double(use.privateDirtyFilesKiB) / 1024.0,
                double(use.privateDirtyAnonymousKiB) / 1024.0);
}

// Sums Private_Dirty over the mappings of files and over the rest.
void splitPrivateDirty(qint64 pid, ProcessUse* use) {
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    bool isFile = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        // A mapping's header: range, mode, offset, device, inode[, path].
        if (words.size() >= 5 && words.first().contains('-') && !words.first().endsWith(':')) {
            isFile = words.size() >= 6 && words.at(5).startsWith('/');
            continue;
        }
        if (words.size() >= 2 && words.first() == "Private_Dirty:")
            (isFile ? use->privateDirtyFilesKiB : use->privateDirtyAnonymousKiB) +=
                words.at(1).toLongLong();
    }
}

ProcessUse processUse(qint64 pid) {
    ProcessUse use;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromLatin1(stat.readAll());
        // Fields after the command name, which may hold spaces.
        const QStringList fields = text.mid(text.lastIndexOf(u')') + 2).split(u' ');
        const double ticks = double(sysconf(_SC_CLK_TCK));
        use.cpuSeconds = (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
    }
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        const QByteArray text = rollup.readAll();
        use.rssKiB = fieldKiB(text, "Rss:");
        use.pssKiB = fieldKiB(text, "Pss:");
        use.privateDirtyKiB = fieldKiB(text, "Private_Dirty:");
    }
    splitPrivateDirty(pid, &use);
    return use;
}

QString freeDisplay() {
    for (int number = 70; number < 200; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
    return {};
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(qint32(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(2000);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    for (const char* tool : {"Xvfb", "trayer", "xwininfo", "xdotool"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            std::printf("needs %s (scripts/install-deps.sh installs it)\n", tool);
            return 1;
        }
    }
    const QString display = freeDisplay();
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {display, QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
        QThread::msleep(50);
    QProcess trayer;
    QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
    xenv.insert(QStringLiteral("DISPLAY"), display);
    trayer.setProcessEnvironment(xenv);
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                  QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
                  QStringLiteral("28")});
    QThread::msleep(1000);

    TestWorld world;
    world.setAutoStart(true);
    {
        QSettings settings(world.config().settingsFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("hasCompletedOnboarding"), true);
    }
    QProcessEnvironment env = world.headlessEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(world.path() + QStringLiteral("/program.out"));
    program.setStandardErrorFile(world.path() + QStringLiteral("/program.err"));
    QElapsedTimer clock;
    clock.start();
    program.start(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(TARVIK_EXECUTABLE),
                  {});
    std::optional<QPoint> icon;
    const qint64 iconMs =
        timeUntil(clock, [&] { return (icon = trayIconCentre(display)).has_value(); });
    std::printf("start to tray icon drawn in the tray: %6lld ms\n", static_cast<long long>(iconMs));
    if (!icon) {
        stop(program);
        stop(trayer);
        stop(xvfb);
        return 1;
    }
    // Let the start-up settle (server up, timers running) before the clicks.
    QThread::msleep(1500);
    printMemory("before the panel first opens:", processUse(program.processId()));
    // The tray may have moved the icon while laying itself out.
    if (const std::optional<QPoint> settled = trayIconCentre(display))
        icon = settled;

    // What the clicks and looks cost by themselves: a click on the empty
    // desktop and one look for the panel.
    {
        QElapsedTimer floor;
        floor.start();
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("400"),
             QStringLiteral("click"), QStringLiteral("1")},
            display);
        panelShown(display);
        std::printf("(a click and one look alone:  %5lld ms)\n",
                    static_cast<long long>(floor.elapsed()));
    }
    const QString x = QString::number(icon->x());
    const QString y = QString::number(icon->y());
    for (const char* which : {"first", "second"}) {
        QElapsedTimer open;
        open.start();
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), x, y, QStringLiteral("click"), QStringLiteral("1")},
            display);
        const qint64 openMs = timeUntil(open, [&] { return panelShown(display); });
        std::printf("click to panel shown (%s): %5lld ms\n", which, static_cast<long long>(openMs));
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}, display);
        timeUntil(open, [&] { return !panelShown(display); });
        QThread::msleep(500);
    }
    // Whatever the keyboard did, the panel is closed for the idle minute.
    if (panelShown(display)) {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), x, y, QStringLiteral("click"), QStringLiteral("1")},
            display);
        QThread::msleep(500);
    }
    std::printf("panel closed for the idle run: %s\n", panelShown(display) ? "no" : "yes");
    const qint64 pid = program.processId();
    const ProcessUse before = processUse(pid);
    const auto switchesBefore = contextSwitches(pid);
    // Ten seconds after the last window closed, as a user leaves it; a look
    // at /proc wakes nobody.
    constexpr int kAfterCloseSeconds = 10;
    QThread::sleep(std::min(kAfterCloseSeconds, idleSeconds));
    printMemory("10 s after the panel closed:", processUse(pid));
    QThread::sleep(std::max(0, idleSeconds - kAfterCloseSeconds));
    const long long switches = wakeUpsBetween(switchesBefore, contextSwitches(pid));
    const ProcessUse after = processUse(pid);
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    std::printf("idle %d s, server running:   CPU %.2f s (%.3f %% of one core)\n", idleSeconds, cpu,
                100.0 * cpu / idleSeconds);
    std::printf("idle %d s, no window: %lld wake-ups (%.3f per second)\n", idleSeconds, switches,
                double(switches) / idleSeconds);
    printMemory("after the idle run:", after);

    stop(program);
    stop(trayer);
    stop(xvfb);
    return 0;
}
