#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The setup window's text helpers for QML: the countdown and the prompt
// preview, the same functions the rest of the program uses.
class OnboardingFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // "%d:%02d" of whole minutes and seconds: 300 reads 5:00.
    Q_INVOKABLE static QString formatTime(double seconds);
    // The first three lines of a prompt, and "\n..." when there are more.
    Q_INVOKABLE static QString promptPreview(const QString& prompt);
};
