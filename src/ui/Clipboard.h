#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

// The system clipboard as plain text, for the views that copy the log or a
// help prompt.
class Clipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Clipboard(QObject* parent = nullptr);

    // Replaces what the clipboard holds; an empty text leaves it empty.
    Q_INVOKABLE void setText(const QString& text);
    Q_INVOKABLE QString text() const;
};
