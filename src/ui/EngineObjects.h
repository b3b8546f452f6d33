#pragma once

#include <QJSEngine>
#include <QMetaObject>
#include <QObject>

class QQmlEngine;

// The program's own objects, stored on each QML engine that shows them.
// A QML singleton backed by a C++ object returns the one stored on its
// engine from create(), so every engine (and every test's engine) gets the
// object the program listens to, never one QML made itself.
namespace EngineObjects {

// Stores `object` on `engine` for the singletons of its class; a later
// object of the same class replaces it. The engine does not own it.
void provide(QQmlEngine& engine, QObject* object);

// The object of exactly that class stored on `engine`, or null.
QObject* find(QQmlEngine* engine, const QMetaObject& type);

// For a singleton's create(): the stored object, kept in C++'s hands.
template <typename T> T* singleton(QQmlEngine* engine) {
    T* object = qobject_cast<T*>(find(engine, T::staticMetaObject));
    if (object)
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

} // namespace EngineObjects
