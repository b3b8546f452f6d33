#pragma once

#include "core/PairingSession.h"
#include "core/Preferences.h"
#include "server/ServerManager.h"
#include "ui/EngineObjects.h"

#include <QQmlEngine>

// The program's one supervisor and one preferences object, handed to QML as
// singletons: each engine gets the objects stored on it (EngineObjects).
// Neither type can be made by QML itself.
struct ServerManagerForeign {
    Q_GADGET
    QML_FOREIGN(ServerManager)
    QML_SINGLETON
    QML_NAMED_ELEMENT(ServerManager)
public:
    static ServerManager* create(QQmlEngine* engine, QJSEngine*) {
        return EngineObjects::singleton<ServerManager>(engine);
    }
};

struct PreferencesForeign {
    Q_GADGET
    QML_FOREIGN(Preferences)
    QML_SINGLETON
    QML_NAMED_ELEMENT(Preferences)
public:
    static Preferences* create(QQmlEngine* engine, QJSEngine*) {
        return EngineObjects::singleton<Preferences>(engine);
    }
};

// The pairing session the supervisor owns and hands out; QML never makes one.
struct PairingSessionForeign {
    Q_GADGET
    QML_FOREIGN(PairingSession)
    QML_NAMED_ELEMENT(PairingSession)
    QML_UNCREATABLE("ServerManager owns the pairing session")
};
