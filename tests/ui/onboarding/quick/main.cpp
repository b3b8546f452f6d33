#include "OnboardingTestWorld.h"

#include "core/Preferences.h"
#include "server/ServerManager.h"
#include "ui/EngineObjects.h"
#include "ui/SceneActions.h"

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
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        EngineObjects::provide(*engine, OnboardingTestWorld::manager());
        EngineObjects::provide(*engine, OnboardingTestWorld::manager()->preferences());
        EngineObjects::provide(*engine, OnboardingTestWorld::shell());
    }
    void cleanupTestCase() { OnboardingTestWorld::tearDown(); }
};

QUICK_TEST_MAIN_WITH_SETUP(onboarding, Setup)
#include "main.moc"
