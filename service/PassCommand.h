#pragma once

#include <string>
#include <vector>

// "quorsvc /pass": one scheduling pass at the current minute, exactly as the service's minute tick makes it
// (scheduled runs, so the day test applies), over the configuration beside the program; waits for the runs it
// started. args are the program's arguments after its own name.
// Returns 0 when no run recorded an error, 1 when one did (or was refused), 2 when the arguments are wrong.
// SIGINT or SIGTERM ends the runs' programs; the runs then finish and report.
int PassCommand(const std::vector<std::string>& args);

// True for "/pass" in any letter case.
bool IsPassCommand(const std::string& arg);
