#pragma once

#include "platform/PrivilegedOutcome.h"

#include <QDBusMessage>
#include <QString>
#include <QVariantList>

#include <functional>

class QObject;

// A method call on the system bus that polkit may answer by asking for the
// administrator's password (its agent shows the dialog while we wait).
QDBusMessage privilegedCall(const QString& service, const QString& path, const QString& interface,
                            const QString& method, const QVariantList& arguments = {});

// Sends `call` on the system bus without waiting; `done` runs on
// `context`'s thread with the reply (or the error reply), never when
// `context` is gone first. Privileged calls may wait for a person, so no
// timeout cuts them short.
void sendOnSystemBus(const QDBusMessage& call, QObject* context,
                     std::function<void(const QDBusMessage&)> done);

// The outcome of a reply: done for a method return, else what its error
// means.
PrivilegedOutcome outcomeOfReply(const QDBusMessage& reply);
