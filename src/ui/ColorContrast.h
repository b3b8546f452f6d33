#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>

// Text colours that stay readable: the contrast of two colours as WCAG
// measures it, and a colour moved just far enough towards black or white
// to reach a ratio on a background.
double contrastRatio(const QColor& a, const QColor& b);
// `foreground` itself when it already reaches `ratio` on `background`.
QColor readableOn(const QColor& foreground, const QColor& background, double ratio = 4.5);

class Contrast : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE double ratio(const QColor& a, const QColor& b) const { return contrastRatio(a, b); }
    // Readable on both backgrounds a text may stand on (a window and a
    // group box in it).
    Q_INVOKABLE QColor readable(const QColor& foreground, const QColor& background,
                                const QColor& otherBackground) const {
        return readableOn(readableOn(foreground, background), otherBackground);
    }
};
