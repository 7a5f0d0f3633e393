/*
 * Reads both variables on each call, and an unset one becomes empty text.
 */
#include "IscEnvironment.h"

#include <cstdlib>

IscCredentials ReadIscEnvironment() {
    const char* user = std::getenv("ISC_USER");
    const char* password = std::getenv("ISC_PASSWORD");
    return {user ? user : "", password ? password : ""};
}
