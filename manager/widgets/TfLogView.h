#pragma once

#include <QWidget>

class QPlainTextEdit;

// A non-modal viewer of one run log; freed when closed.
class TfLogView : public QWidget {
    Q_OBJECT
public:
    explicit TfLogView(QWidget* owner);
    // Loads the file's text; false when it cannot be read (the text is left as it was).
    bool load(const QString& path);
    QString text() const;

private:
    QPlainTextEdit* m_text;
};
