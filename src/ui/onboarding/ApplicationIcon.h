#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The icon the running program shows as its own (the window icon), scaled
// to fit the item.
class ApplicationIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ApplicationIcon(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};
