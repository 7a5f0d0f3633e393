#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The manager's standard message boxes: information and error with OK, confirmation with Yes and No.
namespace Messages {
void information(QWidget* parent, const QString& text);
void error(QWidget* parent, const QString& text);
// True only when the user answers Yes.
bool confirm(QWidget* parent, const QString& text);
// A question with buttons of its own, the last one the escape; the index of the button pressed.
int choose(QWidget* parent, const QString& text, const QStringList& buttons);
} // namespace Messages
