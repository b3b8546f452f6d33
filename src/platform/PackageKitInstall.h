#pragma once

#include "platform/PrivilegedOutcome.h"

#include <QObject>
#include <QString>

#include <functional>

class QDBusObjectPath;

// Installs one package from the distribution's sources through
// PackageKit's daemon on the system bus, as software centres do: one
// transaction resolves the name to a package id, a second installs it
// (polkit asks for the administrator's password). Every call is
// asynchronous; a transaction's end comes as its Finished signal.
class PackageKitInstall : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const PrivilegedOutcome&)>;

    // PackageKit's numbers, from its enums.
    static constexpr quint64 kFilterNone = quint64(1) << 1;
    static constexpr quint64 kOnlyTrusted = quint64(1) << 1;
    static constexpr uint kInfoInstalled = 1;
    static constexpr uint kExitSuccess = 1;
    static constexpr uint kExitCancelled = 3;
    static constexpr uint kErrorNotAuthorized = 48;

    explicit PackageKitInstall(QObject* parent = nullptr);

    // Done at once when the package is installed already.
    void install(const QString& packageName, Done done);

private slots:
    void package(uint info, const QString& packageId, const QString& summary);
    void errorCode(uint code, const QString& details);
    void finished(uint exit, uint runtime);

private:
    enum class Stage { idle, resolving, installing };
    // Opens a transaction, follows its signals, then calls `method`.
    void transaction(Stage stage, const QString& method, const QVariantList& arguments);
    void follow(const QString& path, bool on);
    void end(const PrivilegedOutcome& outcome);

    Stage m_stage = Stage::idle;
    QString m_packageName;
    QString m_transaction;
    QString m_availableId;
    bool m_installed = false;
    uint m_error = 0;
    QString m_errorDetails;
    Done m_done;
};
