#include "widgets/ManagerProgram.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorman"));
    QApplication::setDesktopFileName(QStringLiteral("quorman"));
    ManagerProgram program;
    return program.run();
}
