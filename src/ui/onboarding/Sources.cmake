# The onboarding surface: paths relative to src/ui/.
set(tarvik_ui_onboarding_sources)
set(tarvik_ui_onboarding_qml onboarding/OnboardingView.qml)
