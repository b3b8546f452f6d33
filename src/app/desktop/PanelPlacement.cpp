#include "app/desktop/PanelPlacement.h"

#include <algorithm>

namespace {
// A few pixels between the icon (or pointer) and the panel's edge.
constexpr int kGap = 4;

int clampInto(int value, int low, int length, int span) {
    // A panel larger than the area keeps its top-left corner inside.
    return std::max(low, std::min(value, low + span - length));
}
} // namespace

QPoint panelPosition(const QRect& iconGeometry, const QPoint& pointer, const QSize& panel,
                     const QRect& available) {
    const bool hasIcon = iconGeometry.isValid() && !iconGeometry.isEmpty();
    const QRect anchor = hasIcon ? iconGeometry : QRect(pointer, QSize(1, 1));
    const bool lowerHalf = anchor.center().y() > available.center().y();
    const int x = hasIcon ? anchor.center().x() - panel.width() / 2 : anchor.left();
    const int y = lowerHalf ? anchor.top() - kGap - panel.height() : anchor.bottom() + 1 + kGap;
    return {clampInto(x, available.left(), panel.width(), available.width()),
            clampInto(y, available.top(), panel.height(), available.height())};
}
