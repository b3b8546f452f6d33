#include "app/EnvironmentConfig.h"
#include "app/HeadlessRunner.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvikmac"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVIK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Keeps this computer reachable from the Tarvik terminal app."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Run without windows (for servers)."));
    const QCommandLineOption etserver(QStringLiteral("etserver"),
                                      QStringLiteral("Use the etserver executable at <path>."),
                                      QStringLiteral("path"));
    parser.addOptions({headless, etserver});
    parser.process(app);

    AppConfig config =
        configFromEnvironment(defaultConfig(), QProcessEnvironment::systemEnvironment());
    if (parser.isSet(etserver))
        config.etserverOverride = parser.value(etserver);
    // Until the windows exist, both ways of starting run the supervisor.
    return runHeadless(app, config);
}
