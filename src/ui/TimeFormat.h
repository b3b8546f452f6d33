#pragma once

#include "server/FormatTime.h"

#include <QObject>
#include <QQmlEngine>

// The countdown and uptime texts for the views, from the same functions the
// command line uses.
class TimeFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QString formatTime(double seconds) const { return ::formatTime(seconds); }
    Q_INVOKABLE QString formatUptime(double seconds) const { return ::formatUptime(seconds); }
};
