#include "core/AppConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

AppConfig defaultConfig() {
    AppConfig config;
    config.homeDir = QDir::homePath();
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    config.supportDir = dataHome + QStringLiteral("/TarvikMac");
    if (QCoreApplication::instance()) {
        config.applicationDir = QCoreApplication::applicationDirPath();
        config.bundleDir = QDir::cleanPath(config.applicationDir + u'/' +
                                           QStringLiteral(TARVIK_BUNDLE_FROM_BINDIR));
    }
    return config;
}

DiagnosticInputs diagnosticInputsFor(const AppConfig& config) {
    DiagnosticInputs inputs;
    inputs.sshProbeHost = config.sshProbeHost;
    inputs.sshProbePort = config.sshProbePort;
    inputs.sshProbeTimeoutMs = config.sshProbeTimeoutMs;
    inputs.homeDir = config.homeDir;
    return inputs;
}
