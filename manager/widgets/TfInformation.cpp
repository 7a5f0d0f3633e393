/*
 * A fixed-size notice with an icon, wrapped text, a check box and an OK button. The static show
 * runs it modally. It writes the answer back into the caller's flag only when OK accepts the
 * dialog.
 */
#include "TfInformation.h"

#include "Artwork.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

TfInformation::TfInformation(QWidget* parent, const QString& text) : QDialog(parent) {
    setObjectName(QStringLiteral("TfInformation"));
    setWindowTitle(QStringLiteral("Information"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    setFixedSize(415, 156);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgInfo"));
    picture->setGeometry(16, 16, 32, 32);
    picture->setPixmap(SvgPixmap(QStringLiteral(":/pictures/imginfo.svg"), QSize(32, 32), devicePixelRatioF()));
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("lblInfo"));
    // The text gets 57 pixels of height with word wrap, which leaves room for a few lines above
    // the check box at y 80.
    label->setGeometry(72, 16, 313, 57);
    label->setWordWrap(true);
    m_never = new QCheckBox(QStringLiteral("Never show this message again"), this);
    m_never->setObjectName(QStringLiteral("chkNoInfo"));
    m_never->setAccessibleName(QStringLiteral("Never show this message again"));
    m_never->setGeometry(72, 80, 313, 20);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOk"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    // Centred horizontally: (415 - 75) / 2 = 170.
    ok->setGeometry((415 - 75) / 2, 116, 75, 28);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TfInformation::show(QWidget* parent, const QString& text, bool& infoRefresh) {
    TfInformation dialog(parent, text);
    // A checked box sets infoRefresh to false and an unchecked box sets it to true. A rejected
    // dialog, from the close box or Escape, leaves the flag unchanged.
    if (dialog.exec() == QDialog::Accepted)
        infoRefresh = !dialog.m_never->isChecked();
}
