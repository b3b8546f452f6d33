#include "ui/onboarding/OnboardingFormat.h"

#include "server/FormatTime.h"
#include "ui/onboarding/SetupPrompts.h"

QString OnboardingFormat::formatTime(double seconds) {
    return ::formatTime(seconds);
}

QString OnboardingFormat::promptPreview(const QString& prompt) {
    return ::promptPreview(prompt);
}
