#pragma once

#include "platform/Port.h"

#include <QObject>
#include <QString>

// Announces the listener on the local network. The listener knows only
// this; which backend does the work is chosen when the program is built.
class ServiceAdvertiser : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts announcing `name` of `type` on `port`; a second call replaces
    // the earlier announcement.
    virtual void publish(const QString& name, const QString& type, Port port) = 0;
    // Removes the announcement. Safe to call twice.
    virtual void withdraw() = 0;

signals:
    // What happened, in the backend's own words.
    void stateChanged(const QString& description);
    // The service is registered under `name` (the name actually used).
    void advertising(const QString& name);
};

// The build's backend.
ServiceAdvertiser* createServiceAdvertiser(QObject* parent);
