# The settings surface: paths relative to src/ui/.
set(tarvik_ui_settings_sources)
set(tarvik_ui_settings_qml)
