/*
 * Uses the GNU strerror_r, whose returned pointer need not point into buffer.
 */
#include "SystemError.h"

#include <cstring>

std::string SystemErrorText(int error) {
    char buffer[512];
    std::string text = strerror_r(error, buffer, sizeof buffer);
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}
