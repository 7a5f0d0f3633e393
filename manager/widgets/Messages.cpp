/*
 * Shows modal message boxes. A private helper builds a QMessageBox with an icon, title, text and
 * standard buttons, runs it with exec and returns the pressed button; information, error and
 * confirm wrap it with fixed titles. choose builds its own box with buttons named by the caller.
 * Both paths swap any active override cursor for an arrow while the box is open and restore it
 * afterwards, one restore for each set.
 */
#include "Messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace Messages {
namespace {

QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons) {
    // A wait cursor set by a long command must not hide the pointer over the box.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    // Pushing an arrow on top of Qt's override cursor stack keeps the caller's wait cursor
    // underneath; the restore after exec pops only the arrow.
    if (waiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    QMessageBox box(icon, title, text, buttons, parent);
    // The object name lets the box be found among the application's widgets, and the accessible
    // name and description give screen readers the title and text.
    box.setObjectName(QStringLiteral("messageBox"));
    box.setAccessibleName(title);
    box.setAccessibleDescription(text);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    if (waiting)
        QApplication::restoreOverrideCursor();
    return answer;
}

} // namespace

void information(QWidget* parent, const QString& text) {
    show(parent, QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok);
}

void error(QWidget* parent, const QString& text) {
    show(parent, QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok);
}

// Any answer other than Yes, the close box included, gives false.
bool confirm(QWidget* parent, const QString& text) {
    return show(parent, QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

// Every caption except the last gets AcceptRole. The last gets RejectRole and is also the escape
// button. Roles are chosen by comparing text, so an earlier caption with the same text as the last
// one is also a RejectRole button.
int choose(QWidget* parent, const QString& text, const QStringList& buttons) {
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setAccessibleName(QStringLiteral("Confirm"));
    box.setAccessibleDescription(text);
    QList<QPushButton*> added;
    for (const QString& caption : buttons)
        added << box.addButton(caption, caption == buttons.back() ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    if (!added.isEmpty())
        box.setEscapeButton(added.back());
    box.exec();
    if (waiting)
        QApplication::restoreOverrideCursor();
    // The result is the caption's index. For example, {"Finish in background", "Stop backup",
    // "Cancel"} gives 0, 1 or 2. When no added button is found, the index is -1 and the last index
    // is returned. With an empty list that is -1.
    const qsizetype index = added.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return index < 0 ? static_cast<int>(added.size()) - 1 : static_cast<int>(index);
}

} // namespace Messages
