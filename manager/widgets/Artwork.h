#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The program's pictures are SVG resources, drawn for the size they are shown at (and twice it for dense screens).
QPixmap SvgPixmap(const QString& resource, QSize size, qreal ratio = 1.0);
QIcon SvgIcon(const QString& resource, QSize size);

class QWidget;

// Whether the windowing system places windows itself (Wayland): the program then sets no positions.
bool CompositorPlacesWindows();
// Puts a window in the middle of the available area of its screen (the screen without its panels).
void CentreOnScreen(QWidget* window);
