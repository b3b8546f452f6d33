#include "ui/onboarding/LaunchAtLogin.h"

#include "platform/AutostartEntry.h"

#include <QCoreApplication>
#include <QDebug>

namespace LaunchAtLogin {

bool apply(bool enabled) {
    const AutostartEntry::Outcome outcome =
        AutostartEntry::apply(enabled, QCoreApplication::applicationFilePath());
    if (outcome == AutostartEntry::Outcome::done)
        return true;
    qWarning().noquote() << "Could not update the login entry" << AutostartEntry::path() << "-"
                         << AutostartEntry::outcomeText(outcome);
    return false;
}

} // namespace LaunchAtLogin
