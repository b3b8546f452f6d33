# The menu surface: paths relative to src/ui/.
set(tarvik_ui_menu_sources)
set(tarvik_ui_menu_qml menu/Placeholder.qml)
list(APPEND tarvik_ui_resources)
