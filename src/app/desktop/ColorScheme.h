#pragma once

// Light or dark windows. TARVIKMAC_COLOR_SCHEME=dark or =light decides where
// set (the screenshot script uses it); otherwise the desktop's own choice
// is asked of the XDG desktop portal, and a dark preference gets a dark
// palette where the platform theme gave a light one.
void applyColorScheme();
