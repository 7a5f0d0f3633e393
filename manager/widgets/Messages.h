#pragma once

#include <QString>

class QWidget;

// The manager's standard message boxes: information and error with OK, confirmation with Yes and No.
namespace Messages {
void information(QWidget* parent, const QString& text);
void error(QWidget* parent, const QString& text);
// True only when the user answers Yes.
bool confirm(QWidget* parent, const QString& text);
} // namespace Messages
