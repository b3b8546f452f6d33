#include "ui/onboarding/LaunchAtLogin.h"

#include "platform/AutostartEntry.h"

#include <QCoreApplication>
#include <QDebug>

namespace LaunchAtLogin {

bool apply(bool enabled) {
    if (AutostartEntry::apply(enabled, QCoreApplication::applicationFilePath()))
        return true;
    qWarning().noquote() << "Could not update the login entry" << AutostartEntry::path();
    return false;
}

} // namespace LaunchAtLogin
