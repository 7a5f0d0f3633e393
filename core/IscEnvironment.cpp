#include "IscEnvironment.h"

#include <cstdlib>

std::string IscUser;
std::string IscPassword;

void ReadIscEnvironment() {
    const char* user = std::getenv("ISC_USER");
    const char* password = std::getenv("ISC_PASSWORD");
    IscUser = user ? user : "";
    IscPassword = password ? password : "";
}
