#include "ui/onboarding/OnboardingColors.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>

namespace {

struct Pair {
    const char* light;
    const char* dark;
};

// Chosen so each pairing the window uses reads well in both schemes:
// Background on Text (primary buttons), Text on Card, TextSecondary on
// Background and on Card; the system colours are deepened for light
// backgrounds, where the bright ones are hard to read.
const QHash<QString, Pair>& table() {
    static const QHash<QString, Pair> colors = {
        {QStringLiteral("Background"), {"#f5f5f7", "#1c1c1e"}},
        {QStringLiteral("Card"), {"#e6e6eb", "#2c2c2e"}},
        {QStringLiteral("Text"), {"#1d1d1f", "#f5f5f7"}},
        {QStringLiteral("TextSecondary"), {"#5c5c63", "#aeaeb2"}},
        {QStringLiteral("AccentColor"), {"#0062cc", "#4da3ff"}},
        {QStringLiteral("green"), {"#1f8a3a", "#32d74b"}},
        {QStringLiteral("red"), {"#d70015", "#ff453a"}},
        {QStringLiteral("orange"), {"#b04600", "#ff9f0a"}},
        {QStringLiteral("yellow"), {"#9a6c00", "#ffd60a"}},
        {QStringLiteral("purple"), {"#8944ab", "#bf5af2"}},
    };
    return colors;
}

} // namespace

OnboardingColors::OnboardingColors(QObject* parent)
    : QObject(parent) {
    qGuiApp->installEventFilter(this);
    update();
}

QColor OnboardingColors::named(const QString& name, Scheme scheme) {
    const auto found = table().constFind(name);
    if (found == table().constEnd())
        return {};
    return QColor(QLatin1String(scheme == Scheme::dark ? found->dark : found->light));
}

bool OnboardingColors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

OnboardingColors::Scheme OnboardingColors::schemeFor(const QColor& windowColor) {
    return windowColor.lightnessF() < 0.5 ? Scheme::dark : Scheme::light;
}

void OnboardingColors::update() {
    const Scheme scheme = schemeFor(QGuiApplication::palette().color(QPalette::Window));
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    emit changed();
}
