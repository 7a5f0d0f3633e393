#pragma once

#include <QWidget>

// The picture shown while the main window is being made.
class TfSplash : public QWidget {
    Q_OBJECT
public:
    TfSplash();
};
