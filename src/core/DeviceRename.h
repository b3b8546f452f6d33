#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// What became of a request to rename a phone (or of another edit of the
// record file): a kind to act on and the line for the user.
struct DeviceRename {
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind CONSTANT FINAL)
    Q_PROPERTY(QString message MEMBER message CONSTANT FINAL)
    Q_PROPERTY(QString fingerprint MEMBER fingerprint CONSTANT FINAL)
    Q_PROPERTY(QString notice READ notice CONSTANT FINAL)
public:
    enum class Kind { done, notFound, failed };
    Q_ENUM(Kind)

    Kind kind = Kind::failed;
    QString message; // what to tell the user; set for every kind
    QString fingerprint;

    // What a view shows of it: nothing once done, else why not.
    QString notice() const { return kind == Kind::done ? QString() : message; }

    friend bool operator==(const DeviceRename&, const DeviceRename&) = default;
};
