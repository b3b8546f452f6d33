#pragma once

#include "server/Preferences.h"
#include "server/ServerManager.h"

#include <QQmlEngine>

// The program's one supervisor and one preferences object, handed to QML as
// singletons. C++ sets them before the first window loads; the views never
// make their own.
struct ServerManagerForeign {
    Q_GADGET
    QML_FOREIGN(ServerManager)
    QML_SINGLETON
    QML_NAMED_ELEMENT(ServerManager)
public:
    static ServerManager* create(QQmlEngine*, QJSEngine*) {
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
        return s_instance;
    }
    static inline ServerManager* s_instance = nullptr;
};

struct PreferencesForeign {
    Q_GADGET
    QML_FOREIGN(Preferences)
    QML_SINGLETON
    QML_NAMED_ELEMENT(Preferences)
public:
    static Preferences* create(QQmlEngine*, QJSEngine*) {
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
        return s_instance;
    }
    static inline Preferences* s_instance = nullptr;
};
