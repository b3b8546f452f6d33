#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QPalette>

// Light or dark windows. TARVIKMAC_COLOR_SCHEME=dark or =light decides where
// set (the screenshot script uses it); otherwise the desktop's own choice
// is asked of the XDG desktop portal, followed while the program runs, and
// a dark preference gets a dark palette where the platform theme gave a
// light one. The portal's first answer comes later (settled()); windows
// shown before it would show light and then turn.
class ColorScheme : public QObject {
    Q_OBJECT
public:
    explicit ColorScheme(QObject* parent = nullptr);

    // The portal answered, gave up, or was not asked.
    bool isSettled() const { return m_settled; }

signals:
    void settled();

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void follow(bool prefersDark);

    QPalette m_platformPalette;
    bool m_dark = false;
    bool m_settled = true;
};
