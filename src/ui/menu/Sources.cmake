# The menu surface: paths relative to src/ui/.
set(tarvik_ui_menu_sources)
set(tarvik_ui_menu_qml
  menu/MenuPanel.qml
  menu/MenuBarView.qml
  menu/HeaderSection.qml
  menu/PairingSection.qml
  menu/PairingBlock.qml
  menu/MenuRowButton.qml
  menu/MenuDivider.qml)
list(APPEND tarvik_ui_resources)
