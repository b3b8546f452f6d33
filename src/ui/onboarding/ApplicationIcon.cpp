#include "ui/onboarding/ApplicationIcon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

ApplicationIcon::ApplicationIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void ApplicationIcon::paint(QPainter* painter) {
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("tarvikmac"));
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/qt/qml/TarvikMac/Ui/icons/tarvikmac.svg"));
    icon.paint(painter, boundingRect().toRect());
}
