#include "ui/SymbolIcons.h"

#include <QPainter>
#include <QSvgRenderer>

#include <array>

namespace {
struct SymbolRow {
    const char* symbol;
    // Freedesktop names, best first; the theme's first match wins.
    std::array<const char*, 3> themeNames;
};

// One row per symbol. Its fallback is :/qt/qml/TarvikMac/Ui/icons/<symbol>.svg.
constexpr SymbolRow kSymbols[] = {
    {"terminal.fill", {"utilities-terminal", "terminal", nullptr}},
    {"questionmark.circle", {"dialog-question", "help-about", nullptr}},
    {"iphone.gen3", {"smartphone", "phone", "pda"}},
    {"gear", {"preferences-system", "emblem-system", "configure"}},
    {"doc.text", {"text-x-generic", "document-properties", nullptr}},
    // The setup window's. Only monochrome ("-symbolic") theme icons stand
    // in: a tinted full-colour icon loses its inner marks (the tick of a
    // check mark), so those symbols always come from the shipped SVG.
    {"iphone", {"phone-symbolic", "smartphone-symbolic", nullptr}},
    {"desktopcomputer", {"computer-symbolic", "video-display-symbolic", nullptr}},
    {"chevron.right", {"go-next-symbolic", nullptr, nullptr}},
    {"wifi", {"network-wireless-symbolic", nullptr, nullptr}},
    {"arrow.clockwise", {"view-refresh-symbolic", nullptr, nullptr}},
    {"arrow.up", {"go-up-symbolic", nullptr, nullptr}},
    {"battery.100", {"battery-full-symbolic", nullptr, nullptr}},
    {"doc.on.doc", {"edit-copy-symbolic", nullptr, nullptr}},
    {"checkmark", {"object-select-symbolic", nullptr, nullptr}},
    {"menubar.rectangle", {nullptr, nullptr, nullptr}},
    {"checkmark.circle.fill", {nullptr, nullptr, nullptr}},
    {"xmark.circle.fill", {nullptr, nullptr, nullptr}},
    {"exclamationmark.triangle.fill", {nullptr, nullptr, nullptr}},
    {"sparkles", {nullptr, nullptr, nullptr}},
};

constexpr int kDefaultSize = 16;
constexpr int kIconSides[] = {16, 22, 24, 32, 48, 64};

const SymbolRow* findRow(const QString& symbol) {
    for (const SymbolRow& row : kSymbols) {
        if (symbol == QLatin1String(row.symbol))
            return &row;
    }
    return nullptr;
}

QString fallbackPath(const SymbolRow& row) {
    return QStringLiteral(":/qt/qml/TarvikMac/Ui/icons/%1.svg").arg(QLatin1String(row.symbol));
}

QIcon themeIcon(const SymbolRow& row) {
    for (const char* name : row.themeNames) {
        if (!name)
            break;
        const QString themeName = QLatin1String(name);
        if (QIcon::hasThemeIcon(themeName))
            return QIcon::fromTheme(themeName);
    }
    return {};
}

QImage renderSvg(const QString& path, const QSize& size) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

void tintImage(QImage& image, const QColor& tint) {
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
}
} // namespace

QImage symbolImage(const QString& symbol, const QSize& size, const QColor& tint) {
    const SymbolRow* row = findRow(symbol);
    if (!row || size.isEmpty())
        return {};
    QImage image;
    if (const QIcon icon = themeIcon(*row); !icon.isNull())
        image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        image = renderSvg(fallbackPath(*row), size);
    if (tint.isValid() && !image.isNull())
        tintImage(image, tint);
    return image;
}

QIcon symbolIcon(const QString& symbol, const QColor& tint) {
    const SymbolRow* row = findRow(symbol);
    if (!row)
        return {};
    if (QIcon icon = themeIcon(*row); !icon.isNull())
        return icon;
    QIcon icon;
    for (const int side : kIconSides) {
        QImage image = renderSvg(fallbackPath(*row), QSize(side, side));
        if (tint.isValid())
            tintImage(image, tint);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QIcon traySymbolIcon(const QString& symbol, const QColor& glyph, const QColor& halo) {
    const SymbolRow* row = findRow(symbol);
    if (!row)
        return {};
    if (QIcon icon = themeIcon(*row); !icon.isNull())
        return icon;
    QIcon icon;
    for (const int side : kIconSides) {
        // The glyph shrinks by the outline's width on each side.
        QImage shape = renderSvg(fallbackPath(*row), QSize(side - 2, side - 2));
        QImage outline = shape;
        tintImage(outline, halo);
        tintImage(shape, glyph);
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (int dx = 0; dx <= 2; ++dx) {
            for (int dy = 0; dy <= 2; ++dy)
                painter.drawImage(dx, dy, outline);
        }
        painter.drawImage(1, 1, shape);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

SymbolImageProvider::SymbolImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size,
                                         const QSize& requestedSize) {
    const qsizetype query = id.indexOf(u'?');
    const QString symbol = query < 0 ? id : id.left(query);
    QColor tint;
    if (query >= 0) {
        const QString color = id.sliced(query + 1);
        if (color.startsWith(u"color="))
            tint = QColor(u'#' + color.sliced(6));
    }
    QSize wanted = requestedSize;
    if (wanted.width() <= 0)
        wanted.setWidth(wanted.height() > 0 ? wanted.height() : kDefaultSize);
    if (wanted.height() <= 0)
        wanted.setHeight(wanted.width());
    QImage image = symbolImage(symbol, wanted, tint);
    if (size)
        *size = image.size();
    return image;
}
