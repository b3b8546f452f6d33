#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the tray panel goes: under the tray icon (above it when the icon
// sits in the lower half of the screen), centred on it; at the pointer
// where the tray reports no icon geometry; always inside `available`.
QPoint panelPosition(const QRect& iconGeometry, const QPoint& pointer, const QSize& panel,
                     const QRect& available);
