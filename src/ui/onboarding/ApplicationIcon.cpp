#include "ui/onboarding/ApplicationIcon.h"

#include <QIcon>
#include <QPainter>
#include <QQuickWindow>

QIcon programIcon() {
    return QIcon::fromTheme(QStringLiteral("tarvikmac"),
                            QIcon(QStringLiteral(":/qt/qml/TarvikMac/Ui/icons/tarvikmac.svg")));
}

ApplicationIcon::ApplicationIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void ApplicationIcon::paint(QPainter* painter) {
    // Drawn from the scalable source at the item's size.
    const QIcon icon = programIcon();
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QRect target = boundingRect().toRect();
    const QPixmap pixmap = icon.pixmap(target.size(), ratio);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(target, pixmap);
}
