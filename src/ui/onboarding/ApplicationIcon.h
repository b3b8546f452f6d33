#pragma once

#include <QIcon>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The program's colour icon: its desktop entry's, from the icon theme once
// installed, else the scalable one shipped inside. The windows' title-bar
// and task-bar icon; the tray shows a plain symbol instead.
QIcon programIcon();

// The program's icon, scaled to fit the item.
class ApplicationIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ApplicationIcon(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};
