/*
 * Builds the fixed-size about dialog with absolute geometry. A sunken frame holds the picture with
 * the product name and kind laid over it, and the platform and version sit beside it. Below a rule
 * come the author and contact rows, then an OK button that accepts. The texts come from
 * AboutTexts. The label helper makes each QLabel a child at the given rectangle, and it sets the
 * object name only when one is passed.
 */
#include "TfAbout.h"

#include "Artwork.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace {

QLabel* label(QWidget* parent, const QString& text, const QRect& place, const char* name = nullptr) {
    auto* item = new QLabel(text, parent);
    item->setGeometry(place);
    if (name)
        item->setObjectName(QString::fromLatin1(name));
    return item;
}

} // namespace

TfAbout::TfAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfAbout"));
    setWindowTitle(QStringLiteral("About Quorvel"));
    // These flags ask for a fixed-size frame with only a close button. setFixedSize keeps the 346
    // by 300 layout below from being stretched.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    setFixedSize(346, 300);

    auto* upper = new QFrame(this);
    upper->setGeometry(8, 8, 329, 160);
    auto* cover = new QFrame(upper);
    cover->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    cover->setGeometry(8, 18, 137, 124);
    auto* picture = new QLabel(cover);
    picture->setObjectName(QStringLiteral("imgMiniCover"));
    picture->setGeometry(2, 2, 133, 120);
    // The picture is drawn at the dialog's device pixel ratio so it stays sharp on dense screens.
    // It sits 2 pixels inside the 137 by 124 frame: 2 + 133 + 2 = 137.
    picture->setPixmap(SvgPixmap(QStringLiteral(":/pictures/minicover.svg"), QSize(133, 120), devicePixelRatioF()));
    QFont title = font();
    title.setBold(true);
    title.setPixelSize(18);
    auto* name = label(cover, QStringLiteral("Quorvel"), QRect(2, 16, 133, 24));
    name->setAlignment(Qt::AlignCenter);
    name->setFont(title);
    // A translucent background lets the picture show through behind the name.
    name->setAttribute(Qt::WA_TranslucentBackground);
    QFont small = font();
    small.setPixelSize(10);
    auto* kind = label(cover, QStringLiteral("backup scheduler"), QRect(2, 40, 133, 14));
    kind->setAlignment(Qt::AlignCenter);
    kind->setFont(small);
    // The name is written in the picture's calm upper part, in the product's deep blue.
    for (QLabel* over : {name, kind}) {
        QPalette ink = over->palette();
        ink.setColor(QPalette::WindowText, QColor(0x1e, 0x4f, 0x8f));
        over->setPalette(ink);
    }

    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    label(upper, QStringLiteral("Linux - Qt 6"), QRect(160, 40, 165, 20))->setFont(bold);
    label(upper, QStringLiteral("Version:"), QRect(160, 70, 60, 20))->setFont(bold);
    // The version label carries an object name, so it can be found and checked by name.
    label(upper, QString::fromLatin1(AboutTexts::Version), QRect(222, 70, 100, 20), "lblVersion")->setFont(bold);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(8, 176, 329, 2);
    label(this, QStringLiteral("Author:"), QRect(16, 188, 60, 20));
    label(this, QString::fromLatin1(AboutTexts::Author), QRect(80, 188, 250, 20), "lblAuthor");
    label(this, QStringLiteral("E-mail:"), QRect(16, 212, 60, 20));
    // The contact rows can be selected with the mouse so their text can be copied.
    label(this, QString::fromLatin1(AboutTexts::Email), QRect(80, 212, 250, 20), "lblEmail")
        ->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label(this, QStringLiteral("Web:"), QRect(16, 236, 60, 20));
    label(this, QString::fromLatin1(AboutTexts::Web), QRect(80, 236, 250, 20), "lblWeb")
        ->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    // Sits 8 pixels from the right and bottom edges: x = 346 - 8 - 75 = 263 and y = 300 - 8 - 28 =
    // 264.
    ok->setGeometry(346 - 8 - 75, 300 - 8 - 28, 75, 28);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
