#pragma once

#include <QDialog>

// Product name, version, author and where to reach us.
class TfAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfAbout(QWidget* parent);
};

// The texts of the about box.
namespace AboutTexts {
inline const char* const Version = QUORVEL_VERSION;
inline const char* const Author = "The Quorvel developers";
inline const char* const Email = "quorvel@example.org";
inline const char* const Web = "https://quorvel.example.org";
} // namespace AboutTexts
