# The tray's panel: paths relative to src/ui/. The tray icon that opens it is
# in src/app/desktop/TrayController.
set(tarvik_ui_panel_sources)
set(tarvik_ui_panel_qml
  panel/MenuPanel.qml
  panel/MenuBarView.qml
  panel/HeaderSection.qml
  panel/PairingSection.qml
  panel/PairingBlock.qml
  panel/MenuRowButton.qml
  panel/MenuDivider.qml
  panel/PanelTexts.qml)
set_source_files_properties(panel/PanelTexts.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
list(APPEND tarvik_ui_resources)
