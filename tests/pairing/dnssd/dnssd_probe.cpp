// A tiny announcer for the namespace tests: publishes one service with
// AvahiAdvertiser and reports what happens, one line each:
//   "state: <description>", "advertising: <name>", "done: <command>".
// Commands on standard input, one a line: "withdraw", "publish", "quit".
// Usage: dnssd_probe <name> <type> <port> [--withdraw-when-advertising]
// The option withdraws from inside the advertising signal, that is from
// within Avahi's own callback.

#include "pairing/DnsSdTexts.h"
#include "platform/AvahiAdvertiser.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {
void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool withdrawWhenAdvertising =
        arguments.size() == 5 && arguments[4] == u"--withdraw-when-advertising";
    if (arguments.size() != 4 && !withdrawWhenAdvertising) {
        std::fputs("usage: dnssd_probe <name> <type> <port> [--withdraw-when-advertising]\n",
                   stderr);
        return 2;
    }
    const QString name = arguments[1];
    const QString type = arguments[2];
    const auto port = static_cast<quint16>(arguments[3].toUInt());

    AvahiAdvertiser advertiser;
    QObject::connect(&advertiser, &AvahiAdvertiser::stateChanged, &app,
                     [](DnsSdState state, const QString& detail) {
                         say(QStringLiteral("state: ") + DnsSdTexts::describe(state, detail));
                     });
    QObject::connect(&advertiser, &AvahiAdvertiser::advertising, &app, [&](const QString& used) {
        say(QStringLiteral("advertising: ") + used);
        if (withdrawWhenAdvertising)
            advertiser.withdraw();
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "withdraw")
                advertiser.withdraw();
            else if (command == "publish")
                advertiser.publish(name, type, port);
            else if (command == "quit")
                app.quit();
            say(QStringLiteral("done: ") + QString::fromUtf8(command));
        }
    });

    advertiser.publish(name, type, port);
    return app.exec();
}
