#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The prompt preview for QML; the countdown text is TimeFormat's.
class OnboardingFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The first three lines of a prompt, and "\n..." when there are more.
    Q_INVOKABLE static QString promptPreview(const QString& prompt);
};
