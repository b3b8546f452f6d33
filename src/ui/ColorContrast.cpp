#include "ui/ColorContrast.h"

#include <algorithm>
#include <cmath>

namespace {

double channel(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

QColor mix(const QColor& from, const QColor& to, double amount) {
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * amount),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * amount),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * amount));
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& foreground, const QColor& background, double ratio) {
    // A colour with transparency is seen over its background.
    const QColor seen = foreground.alphaF() < 1.0
                            ? mix(background, QColor(foreground.rgb()), foreground.alphaF())
                            : foreground.toRgb();
    if (contrastRatio(seen, background) >= ratio)
        return foreground;
    // Away from the background: towards black on light, white on dark.
    const QColor goal = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    double low = 0.0;
    double high = 1.0;
    for (int step = 0; step < 24; ++step) {
        const double middle = (low + high) / 2;
        if (contrastRatio(mix(seen, goal, middle), background) >= ratio)
            high = middle;
        else
            low = middle;
    }
    // In whole 8-bit steps, as the views keep a colour, and still enough.
    QColor shown(mix(seen, goal, high).rgb());
    while (contrastRatio(shown, background) < ratio && high < 1.0) {
        high = std::min(1.0, high + 1.0 / 255);
        shown = QColor(mix(seen, goal, high).rgb());
    }
    return shown;
}
