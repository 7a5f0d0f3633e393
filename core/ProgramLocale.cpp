/*
 * Sets every category to C, then LC_TIME from the environment.
 */
#include "ProgramLocale.h"

#include <clocale>

bool SetProgramLocale() {
    std::setlocale(LC_ALL, "C");
    return std::setlocale(LC_TIME, "") != nullptr;
}
