#include "ui/onboarding/OnboardingFormat.h"

#include "ui/onboarding/SetupPrompts.h"

QString OnboardingFormat::promptPreview(const QString& prompt) {
    return ::promptPreview(prompt);
}
