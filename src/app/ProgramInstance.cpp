#include "app/ProgramInstance.h"

#include <QCoreApplication>

ProgramInstance::ProgramInstance(QCoreApplication& app, const AppConfig& config)
    : m_app(app) {
    QObject::connect(&m_signals, &UnixSignals::terminationRequested, &app, &QCoreApplication::quit);
    m_claim = claimInstance(controlEndpoint(config.runtimeDir), m_signals);
}

void ProgramInstance::serve(ServerManager& manager) {
    m_claim.server->setServerManager(&manager);
    QObject::connect(m_claim.server.get(), &ControlServer::quitRequested, &m_app,
                     &QCoreApplication::quit);
}
