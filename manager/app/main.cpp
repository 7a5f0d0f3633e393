#include "widgets/ManagerProgram.h"

#include "core/ProgramLocale.h"

#include <QApplication>

#include <tuple>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Qt takes every locale category from the environment; dates follow LC_TIME, everything else stays C.
    std::ignore = SetProgramLocale();
    QApplication::setApplicationName(QStringLiteral("quorman"));
    QApplication::setDesktopFileName(QStringLiteral("quorman"));
    ManagerProgram program;
    return program.run();
}
