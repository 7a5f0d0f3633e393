/*
 * Shows a frameless splash window of fixed size 335×307: a raised outer frame, a sunken inner
 * frame and an SVG picture. It deletes itself when closed and starts centred on the primary
 * screen.
 */
#include "TfSplash.h"

#include "Artwork.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

TfSplash::TfSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("TfSplash"));
    setWindowTitle(QStringLiteral("Splash screen"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(335, 307);
    auto* outer = new QFrame(this);
    outer->setFrameStyle(QFrame::Panel | QFrame::Raised);
    outer->setGeometry(0, 0, 335, 307);
    auto* inner = new QFrame(outer);
    inner->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    inner->setGeometry(20, 20, 296, 268);
    auto* picture = new QLabel(inner);
    picture->setObjectName(QStringLiteral("imgSplash"));
    picture->setGeometry(15, 15, 266, 239);
    // Rendered for the widget's device pixel ratio so that the picture stays sharp on high-DPI
    // screens.
    picture->setPixmap(SvgPixmap(QStringLiteral(":/pictures/splash.svg"), QSize(266, 239), devicePixelRatioF()));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}
