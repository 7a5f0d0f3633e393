/*
 * Renders SVG resources into pixmaps for a given device pixel ratio, bundles 1x and 2x renderings
 * into icons, and centres windows on their screen where the platform lets the program place them.
 */
#include "Artwork.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <QPainter>
#include <QSvgRenderer>

QPixmap SvgPixmap(const QString& resource, QSize size, qreal ratio) {
    // At ratio 2, a 16x16 size gives 32x32 pixels, reported as 16x16 once the ratio is set; an
    // invalid SVG leaves it transparent.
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

bool CompositorPlacesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void CentreOnScreen(QWidget* window) {
    // On Wayland the compositor places windows, so nothing is moved.
    if (CompositorPlacesWindows())
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Sized first so the width and height used for centring are final.
    window->adjustSize();
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}
