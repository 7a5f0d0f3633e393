#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;

// A notice the user can silence: "Never show this message again".
class TfInformation : public QDialog {
    Q_OBJECT
public:
    TfInformation(QWidget* parent, const QString& text);

    // Shows the text modally; OK sets infoRefresh to the opposite of the check box, the close box leaves it.
    static void show(QWidget* parent, const QString& text, bool& infoRefresh);

private:
    QCheckBox* m_never;
};
