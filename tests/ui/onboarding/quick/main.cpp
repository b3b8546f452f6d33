#include "OnboardingTestWorld.h"

#include "server/ServerManager.h"
#include "ui/UiSingletons.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        // As the program sets it, so the fact block names a version.
        QCoreApplication::setApplicationVersion(QStringLiteral(TARVIK_VERSION));
        OnboardingTestWorld::setUp();
        ServerManagerForeign::s_instance = OnboardingTestWorld::manager();
        PreferencesForeign::s_instance = OnboardingTestWorld::manager()->preferences();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void cleanupTestCase() {
        ServerManagerForeign::s_instance = nullptr;
        PreferencesForeign::s_instance = nullptr;
        OnboardingTestWorld::tearDown();
    }
};

QUICK_TEST_MAIN_WITH_SETUP(onboarding, Setup)
#include "main.moc"
