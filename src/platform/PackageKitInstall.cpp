#include "platform/PackageKitInstall.h"

#include "platform/SystemBusCall.h"
#include "platform/SystemServiceTexts.h"

#include <QDBusConnection>
#include <QDBusObjectPath>

namespace {

const QString kService = QStringLiteral("org.freedesktop.PackageKit");
const QString kPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString kInterface = QStringLiteral("org.freedesktop.PackageKit");
const QString kTransaction = QStringLiteral("org.freedesktop.PackageKit.Transaction");

} // namespace

PackageKitInstall::PackageKitInstall(QObject* parent)
    : QObject(parent) {}

void PackageKitInstall::install(const QString& packageName, Done done) {
    if (m_stage != Stage::idle)
        return done(PrivilegedOutcome::failed(SystemServiceTexts::installationUnderWay()));
    m_packageName = packageName;
    m_availableId.clear();
    m_installed = false;
    m_done = std::move(done);
    transaction(Stage::resolving, QStringLiteral("Resolve"),
                {QVariant::fromValue(kFilterNone), QStringList{packageName}});
}

void PackageKitInstall::transaction(Stage stage, const QString& method,
                                    const QVariantList& arguments) {
    m_stage = stage;
    m_error = 0;
    m_errorDetails.clear();
    sendOnSystemBus(
        QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                       QStringLiteral("CreateTransaction")),
        this, [this, method, arguments](const QDBusMessage& created) {
            const PrivilegedOutcome outcome = outcomeOfReply(created);
            if (outcome.kind != PrivilegedOutcome::Kind::done || created.arguments().isEmpty())
                return end(outcome.kind == PrivilegedOutcome::Kind::done
                               ? PrivilegedOutcome::failed(SystemServiceTexts::noTransaction())
                               : outcome);
            m_transaction = created.arguments().constFirst().value<QDBusObjectPath>().path();
            // Before the first call, so that no signal of it is missed.
            follow(m_transaction, true);
            // Lets PackageKit ask polkit for a password instead of refusing.
            const QDBusMessage hints =
                privilegedCall(kService, m_transaction, kTransaction, QStringLiteral("SetHints"),
                               {QStringList{QStringLiteral("interactive=true")}});
            sendOnSystemBus(hints, this, [this, method, arguments](const QDBusMessage&) {
                const QDBusMessage call =
                    privilegedCall(kService, m_transaction, kTransaction, method, arguments);
                sendOnSystemBus(call, this, [this](const QDBusMessage& reply) {
                    const PrivilegedOutcome refused = outcomeOfReply(reply);
                    if (refused.kind != PrivilegedOutcome::Kind::done)
                        end(refused);
                });
            });
        });
}

void PackageKitInstall::follow(const QString& path, bool on) {
    QDBusConnection bus = QDBusConnection::systemBus();
    const auto hook = [&](const char* name, const char* slot) {
        if (on)
            bus.connect(kService, path, kTransaction, QString::fromLatin1(name), this, slot);
        else
            bus.disconnect(kService, path, kTransaction, QString::fromLatin1(name), this, slot);
    };
    hook("Package", SLOT(package(uint, QString, QString)));
    hook("ErrorCode", SLOT(errorCode(uint, QString)));
    hook("Finished", SLOT(finished(uint, uint)));
}

void PackageKitInstall::package(uint info, const QString& packageId, const QString&) {
    // An id reads "name;version;arch;data"; only the exact name counts.
    if (packageId.section(u';', 0, 0) != m_packageName)
        return;
    if (info == kInfoInstalled)
        m_installed = true;
    else if (m_availableId.isEmpty())
        m_availableId = packageId;
}

void PackageKitInstall::errorCode(uint code, const QString& details) {
    m_error = code;
    m_errorDetails = details;
}

void PackageKitInstall::finished(uint exit, uint) {
    if (m_stage == Stage::idle)
        return;
    if (m_error == kErrorNotAuthorized || exit == kExitCancelled)
        return end(PrivilegedOutcome::declined());
    if (exit != kExitSuccess)
        return end(PrivilegedOutcome::failed(
            m_errorDetails.isEmpty() ? SystemServiceTexts::packageKitExit(exit) : m_errorDetails));
    if (m_stage == Stage::installing || m_installed)
        return end(PrivilegedOutcome::done());
    if (m_availableId.isEmpty())
        return end(PrivilegedOutcome::failed(SystemServiceTexts::notInSources(m_packageName)));
    transaction(Stage::installing, QStringLiteral("InstallPackages"),
                {QVariant::fromValue(kOnlyTrusted), QStringList{m_availableId}});
}

void PackageKitInstall::end(const PrivilegedOutcome& outcome) {
    if (!m_transaction.isEmpty())
        follow(m_transaction, false);
    m_transaction.clear();
    m_stage = Stage::idle;
    if (Done done = std::exchange(m_done, {}))
        done(outcome);
}
