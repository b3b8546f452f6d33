#include "ui/onboarding/ApplicationIcon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QQuickWindow>

ApplicationIcon::ApplicationIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void ApplicationIcon::paint(QPainter* painter) {
    // The icon the desktop shows for the program (its desktop entry's, from
    // the icon theme once installed, else the one shipped inside), drawn
    // from a scalable source: the window icon is a small tray symbol.
    QIcon icon = QIcon::fromTheme(QStringLiteral("tarvikmac"));
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/qt/qml/TarvikMac/Ui/icons/tarvikmac.svg"));
    if (icon.isNull())
        icon = QGuiApplication::windowIcon();
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QRect target = boundingRect().toRect();
    const QPixmap pixmap = icon.pixmap(target.size(), ratio);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(target, pixmap);
}
