#include "ui/onboarding/SymbolIcon.h"

#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickWindow>
#include <QSvgRenderer>

SymbolIcon::SymbolIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SymbolIcon::setName(const QString& name) {
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
    update();
}

void SymbolIcon::setColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

QImage SymbolIcon::shape(const QSize& pixels) const {
    if (QQmlEngine* engine = qmlEngine(this)) {
        auto* provider =
            dynamic_cast<QQuickImageProvider*>(engine->imageProvider(QStringLiteral("symbol")));
        if (provider && (provider->imageType() == QQmlImageProviderBase::Image ||
                         provider->imageType() == QQmlImageProviderBase::Pixmap)) {
            QSize size;
            QImage image = provider->imageType() == QQmlImageProviderBase::Image
                               ? provider->requestImage(m_name, &size, pixels)
                               : provider->requestPixmap(m_name, &size, pixels).toImage();
            if (!image.isNull())
                return image;
        }
    }
    QSvgRenderer svg(QStringLiteral(":/qt/qml/TarvikMac/Ui/icons/") + m_name +
                     QStringLiteral(".svg"));
    if (!svg.isValid())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.setAspectRatioMode(Qt::KeepAspectRatio);
    svg.render(&painter);
    return image;
}

void SymbolIcon::paint(QPainter* painter) {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (size() * ratio).toSize();
    if (m_name.isEmpty() || pixels.isEmpty())
        return;
    QImage image = shape(pixels);
    if (image.isNull())
        return;
    image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Keep the shape's coverage, replace its colours with ours.
    QPainter tint(&image);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(image.rect(), m_color);
    tint.end();
    image.setDevicePixelRatio(ratio);
    const QSizeF drawn = QSizeF(image.size()) / ratio;
    painter->drawImage(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2),
                       image);
}
