/*
 * A separate top-level window holding a read-only, unwrapped, monospace text view above a strip
 * with a Close button. load replaces the shown text with a file read as UTF-8, and text returns
 * what is shown. WA_DeleteOnClose frees the window when it closes, so any pointer kept to it must
 * be a guarded one, as TfMain's QPointer list is.
 */
#include "TfLogView.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Qt::Window makes it its own window while it stays a child of owner.
TfLogView::TfLogView(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("TfLogView"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Backup Log"));
    resize(696, 491);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("txtLogView"));
    m_text->setAccessibleName(QStringLiteral("Backup Log"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Both scroll bars are always shown, so long unwrapped log lines can be scrolled sideways.
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed(QStringLiteral("Monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    m_text->setFont(fixed);
    layout->addWidget(m_text, 1);
    auto* strip = new QWidget(this);
    strip->setFixedHeight(43);
    auto* row = new QHBoxLayout(strip);
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("&Close"), strip);
    close->setObjectName(QStringLiteral("cmdClose"));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(close);
    layout->addWidget(strip);
}

bool TfLogView::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // readAll reports no failure itself; the device's error state shows a failed read, and in that
    // case the old text stays.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    // Bytes that are not valid UTF-8 become replacement characters rather than making the load
    // fail.
    m_text->setPlainText(QString::fromUtf8(bytes));
    return true;
}

QString TfLogView::text() const {
    return m_text->toPlainText();
}
