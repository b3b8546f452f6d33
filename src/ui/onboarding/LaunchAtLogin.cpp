#include "ui/onboarding/LaunchAtLogin.h"

#include "platform/AutostartEntry.h"
#include "ui/UiLogging.h"
#include "ui/onboarding/SetupTexts.h"

#include <QCoreApplication>

namespace {
// Named as the installed entry is, so an installed program is started by
// its command rather than its path.
DesktopEntry programEntry() {
    return {QStringLiteral("tarvikmac.desktop"), SetupTexts::loginEntryName(),
            SetupTexts::loginEntryComment(), QStringLiteral("tarvikmac")};
}
} // namespace

namespace LaunchAtLogin {

bool apply(bool enabled) {
    const AutostartEntry::Outcome outcome =
        AutostartEntry::apply(programEntry(), enabled, QCoreApplication::applicationFilePath());
    if (outcome.kind == AutostartEntry::Outcome::Kind::done)
        return true;
    qCWarning(uiLog).noquote() << SetupTexts::logLoginEntryNotUpdated(entryPath(), outcome.kind);
    return false;
}

QString entryPath() {
    return AutostartEntry::path(programEntry());
}

} // namespace LaunchAtLogin
