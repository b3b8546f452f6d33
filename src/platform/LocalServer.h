#pragma once

#include "platform/FileStepError.h"

#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;

// A listening Unix stream socket at a path only this user may use: the
// socket is born with mode 0600, so there is no moment in which others may
// connect. close() (and the destructor) remove the socket file.
class LocalServer : public QObject {
    Q_OBJECT
public:
    explicit LocalServer(QObject* parent = nullptr);
    ~LocalServer() override;

    // Nothing on success, else the step that failed: unaddressable, open
    // (the socket), create (its file: EADDRINUSE when one is there) or
    // listen.
    std::optional<FileStepError> listen(const QString& path);
    void close();

signals:
    // A connection was taken in; the receiver owns `descriptor` (a
    // non-blocking, close-on-exec socket).
    void accepted(int descriptor);

private:
    void acceptAll();

    int m_fd = -1;
    QString m_path;
    QSocketNotifier* m_notifier = nullptr;
};
