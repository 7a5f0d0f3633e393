#pragma once

#include <cstdio>
#include <string>
#include <vector>

// "quorsvc /task ..." and "quorsvc /options ...": the manager's task and options commands from a shell, over the
// configuration beside the program, with the properties and options dialogs' rules (core/TaskRules.h,
// core/OptionsRules.h) and the manager's writers (core/ConfigWriter.h):
//   /task list | show N | new [Key=Value ...] | set N Key=Value ... | copy N | delete N | enable N | disable N
//   /options show | set Key=Value ...
// Keys are the configuration file's names (a credential also by its name without "64"), values as the file holds
// them. Secrets (the keys marked Secret in core/ConfigKeys) are taken only as Key=-, one line each from input
// in the order given; a secret's value on the command line is refused. /yes answers the properties dialog's
// question (a database path that may be remote) with Yes. As root, only a configuration no one else may change is
// written. A refused command writes nothing.
// Returns 0 when done, 1 when the file could not be read or written, 2 when refused (wrong command line, invalid
// value, unknown task or key), with the message on standard error.
int AdminCommand(const std::vector<std::string>& args, std::FILE* input = stdin);

// True for "/task" and "/options" in any letter case.
bool IsAdminCommand(const std::string& arg);
