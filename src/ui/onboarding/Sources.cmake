# The onboarding surface: paths relative to src/ui/.
set(tarvik_ui_onboarding_sources
  onboarding/ApplicationIcon.cpp onboarding/ApplicationIcon.h
  onboarding/LaunchAtLogin.cpp onboarding/LaunchAtLogin.h
  onboarding/OnboardingColors.cpp onboarding/OnboardingColors.h
  onboarding/OnboardingFlow.cpp onboarding/OnboardingFlow.h
  onboarding/OnboardingFormat.cpp onboarding/OnboardingFormat.h
  onboarding/OnboardingStep.h
  onboarding/SetupCheck.cpp onboarding/SetupCheck.h
  onboarding/SetupPrompts.cpp onboarding/SetupPrompts.h
  onboarding/SetupTexts.h
  onboarding/SystemCheckRun.cpp onboarding/SystemCheckRun.h)
set(tarvik_ui_onboarding_qml
  onboarding/AskClaudeCard.qml
  onboarding/CheckRow.qml
  onboarding/ConnectionArrow.qml
  onboarding/CopyButton.qml
  onboarding/FocusRing.qml
  onboarding/DeviceIcon.qml
  onboarding/ExplanationStep.qml
  onboarding/FailedCheckCard.qml
  onboarding/NetworkNote.qml
  onboarding/FeatureBullet.qml
  onboarding/FixButton.qml
  onboarding/FlexibleSpace.qml
  onboarding/Gap.qml
  onboarding/InstructionStep.qml
  onboarding/LineSpacedText.qml
  onboarding/ManualSetupValue.qml
  onboarding/ManualSetupView.qml
  onboarding/MenuBarCallout.qml
  onboarding/OnboardingButton.qml
  onboarding/OnboardingSpring.qml
  onboarding/OnboardingTexts.qml
  onboarding/OnboardingView.qml
  onboarding/PairingStep.qml
  onboarding/PlainLink.qml
  onboarding/StateMark.qml
  onboarding/SuccessStep.qml
  onboarding/SymbolIcon.qml
  onboarding/SystemCheckStep.qml
  onboarding/WaitingIndicator.qml
  onboarding/WelcomeStep.qml
  onboarding/SetupSpokenTexts.qml)
set_source_files_properties(onboarding/OnboardingTexts.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
set_source_files_properties(onboarding/SetupSpokenTexts.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
# The setup window's symbols (terminal.fill comes with the panel's).
set(tarvik_ui_onboarding_icons
  arrow.clockwise arrow.up battery.100 checkmark checkmark.circle.fill chevron.right
  desktopcomputer doc.on.doc exclamationmark.triangle.fill iphone menubar.rectangle
  sparkles wifi xmark.circle.fill)
foreach(icon IN LISTS tarvik_ui_onboarding_icons)
  list(APPEND tarvik_ui_resources icons/${icon}.svg)
endforeach()
# The program's own icon, for the greeting when no window icon is set.
set(tarvik_ui_app_icon ${CMAKE_CURRENT_SOURCE_DIR}/../../packaging/tarvikmac.svg)
set_source_files_properties(${tarvik_ui_app_icon} PROPERTIES QT_RESOURCE_ALIAS icons/tarvikmac.svg)
list(APPEND tarvik_ui_resources ${tarvik_ui_app_icon})
