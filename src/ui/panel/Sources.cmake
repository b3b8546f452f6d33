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
  panel/MenuDivider.qml)
list(APPEND tarvik_ui_resources)
