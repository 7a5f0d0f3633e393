#pragma once

#include "ServiceSetup.h"

#include <string>
#include <vector>

// quorsvc's command line: /run N, /pass, /status [json], /task ..., /options ..., /install, /remove, any other single
// argument prints the usage, none runs the service. The setup says where systemd and the system log are.
int ServiceMain(const std::vector<std::string>& args, const ServiceSetup& setup);
