# The settings surface: paths relative to src/ui/.
set(tarvik_ui_settings_sources
  settings/LaunchAtLoginSetting.cpp
  settings/LaunchAtLoginSetting.h
  settings/LogThrottle.cpp
  settings/LogThrottle.h
  settings/PairedDevicesType.h)
set(tarvik_ui_settings_qml
  settings/SettingsWindow.qml
  settings/SettingsView.qml
  settings/GeneralTab.qml
  settings/LogsTab.qml
  settings/DevicesTab.qml
  settings/DeviceRow.qml
  settings/FormSection.qml
  settings/FormRow.qml
  settings/SettingsTexts.qml)
set_source_files_properties(settings/SettingsTexts.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
