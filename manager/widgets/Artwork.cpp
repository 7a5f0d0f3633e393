#include "Artwork.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap SvgPixmap(const QString& resource, QSize size, qreal ratio) {
    QPixmap pixmap(size * ratio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon SvgIcon(const QString& resource, QSize size) {
    QIcon icon;
    icon.addPixmap(SvgPixmap(resource, size, 1.0));
    icon.addPixmap(SvgPixmap(resource, size, 2.0));
    return icon;
}
