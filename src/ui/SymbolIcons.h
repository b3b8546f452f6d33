#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

// Symbol names ("terminal.fill", "gear", ...) to icons, in one place: the
// user's icon theme where it has one of the symbol's freedesktop names,
// else the SVG shipped in the program, so every symbol renders on a machine
// without any icon theme.

// For menus: the theme's icon, else the shipped one drawn in `tint` (when
// valid).
QIcon symbolIcon(const QString& symbol, const QColor& tint = {});

// For the tray, whose panel may be light or dark: the theme's icon, else
// the shipped one in `glyph` with a one-pixel outline in `halo`, which
// shows on either.
QIcon traySymbolIcon(const QString& symbol, const QColor& glyph, const QColor& halo);

// One symbol at one size; tinted with `tint` when it is valid, as symbols
// are drawn in a single colour. A null image for an unknown symbol.
QImage symbolImage(const QString& symbol, const QSize& size, const QColor& tint = {});

// Serves image://symbol/<name> and image://symbol/<name>?color=<hex rgb or
// argb, without "#">.
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
