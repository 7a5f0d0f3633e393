#pragma once

#include <string>
#include <vector>

// "quorsvc /run N": runs task N of the configuration beside the program at once, like Execute Now, in the
// foreground. args are the program's arguments after its own name ("/run", "N").
// Returns 0 when the run recorded no error, 1 when it recorded errors or was refused (the task was already
// running), 2 when the arguments are wrong or there is no task N (with a one-line message on standard error).
// An interrupt (SIGINT, SIGTERM, SIGHUP) ends the run's programs; the run then finishes and reports.
int RunTaskCommand(const std::vector<std::string>& args);

// True for "/run" in any letter case.
bool IsRunCommand(const std::string& arg);
