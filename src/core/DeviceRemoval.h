#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// What became of a request to remove a phone: a kind to act on, and the
// details its texts are made of (in one place, below).
struct DeviceRemoval {
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind CONSTANT FINAL)
    Q_PROPERTY(QString deviceName MEMBER deviceName CONSTANT FINAL)
    Q_PROPERTY(QString fingerprint MEMBER fingerprint CONSTANT FINAL)
    Q_PROPERTY(QString reason MEMBER reason CONSTANT FINAL)
    Q_PROPERTY(bool keptElsewhere MEMBER keptElsewhere CONSTANT FINAL)
    Q_PROPERTY(QString notice READ notice CONSTANT FINAL)
public:
    enum class Kind {
        removed,  // its key and record are gone
        notFound, // no phone has that fingerprint
        busy,     // another of our processes held the files for too long
        failed,   // a file could not be read or written: `reason`
        // The key is out, but the record file could not be written:
        // `reason` says why, whole.
        recordFailed,
    };
    Q_ENUM(Kind)

    Kind kind = Kind::failed;
    QString deviceName; // as the list shows it; empty when none was found (or locked)
    QString fingerprint;
    QString reason; // busy, failed: why, as a sentence's end
    // Removed, but a line TarvikMac did not add holds the same key: it
    // can still log in.
    bool keptElsewhere = false;

    // The line for the user: "Removed Work iPhone.", or why not.
    QString message() const;
    // Removed, yet the user should know more; or empty.
    QString warning() const;
    // What a view shows of it: the warning of a removal, the message of a
    // failure.
    QString notice() const { return kind == Kind::removed ? warning() : message(); }

    friend bool operator==(const DeviceRemoval&, const DeviceRemoval&) = default;
};
