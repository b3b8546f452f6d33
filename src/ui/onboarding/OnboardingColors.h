#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The setup window's own palette: five named colours and the system
// colours its marks use, light or dark with the rest of the program (the
// application palette, which the desktop shell sets from the desktop's
// colour scheme).
class OnboardingColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background NOTIFY changed FINAL)
    Q_PROPERTY(QColor card READ card NOTIFY changed FINAL)
    Q_PROPERTY(QColor text READ text NOTIFY changed FINAL)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed FINAL)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY changed FINAL)
    Q_PROPERTY(QColor green READ green NOTIFY changed FINAL)
    Q_PROPERTY(QColor red READ red NOTIFY changed FINAL)
    Q_PROPERTY(QColor orange READ orange NOTIFY changed FINAL)
    Q_PROPERTY(QColor yellow READ yellow NOTIFY changed FINAL)
    Q_PROPERTY(QColor purple READ purple NOTIFY changed FINAL)

public:
    enum class Scheme { light, dark };

    explicit OnboardingColors(QObject* parent = nullptr);

    // A named colour ("Background", "Card", "Text", "TextSecondary",
    // "AccentColor", or a system colour: "green", "red", "orange",
    // "yellow", "purple"); invalid for another name.
    static QColor named(const QString& name, Scheme scheme);
    // Dark when the palette's window colour is.
    static Scheme schemeFor(const QColor& windowColor);

    QColor background() const { return named(QStringLiteral("Background"), m_scheme); }
    QColor card() const { return named(QStringLiteral("Card"), m_scheme); }
    QColor text() const { return named(QStringLiteral("Text"), m_scheme); }
    QColor textSecondary() const { return named(QStringLiteral("TextSecondary"), m_scheme); }
    QColor accentColor() const { return named(QStringLiteral("AccentColor"), m_scheme); }
    QColor green() const { return named(QStringLiteral("green"), m_scheme); }
    QColor red() const { return named(QStringLiteral("red"), m_scheme); }
    QColor orange() const { return named(QStringLiteral("orange"), m_scheme); }
    QColor yellow() const { return named(QStringLiteral("yellow"), m_scheme); }
    QColor purple() const { return named(QStringLiteral("purple"), m_scheme); }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    Scheme m_scheme = Scheme::light;
};
