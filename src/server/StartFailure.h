#pragma once

#include <QMetaType>
#include <QObject>
#include <QProcess>
#include <QString>

// Why the last start of etserver failed, recognised once by the supervisor
// so that no caller needs to read its log.
struct StartFailure {
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind FINAL)
    Q_PROPERTY(QString detail MEMBER detail FINAL)
    Q_PROPERTY(QString path MEMBER path FINAL)
    Q_PROPERTY(QProcess::ProcessError processError MEMBER processError FINAL)
public:
    enum class Kind {
        none,           // the last start has not failed (or none was tried)
        notFound,       // no etserver executable; detail: the path given, if any
        couldNotLaunch, // exec failed; detail: the system's reason
        portInUse,      // etserver could not bind; detail: the port
        exitedEarly,    // it ended right after starting; detail: its exit status
        fifoOtherUser,  // the socket file is another user's; detail: the owner
        fifoInUse,      // another live server owns the socket; detail: its pid, if known
    };
    Q_ENUM(Kind)

    Kind kind = Kind::none;
    QString detail;
    // The socket file, for the fifo kinds.
    QString path = {};
    // What the system refused, for couldNotLaunch (detail is Qt's sentence
    // for it); UnknownError, Qt's "none", for the other kinds.
    QProcess::ProcessError processError = QProcess::UnknownError;

    bool failed() const { return kind != Kind::none; }
    friend bool operator==(const StartFailure&, const StartFailure&) = default;
};
Q_DECLARE_METATYPE(StartFailure)

// A sentence for the user: what went wrong and what to do about it.
QString describeStartFailure(const StartFailure& failure);
