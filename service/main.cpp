/*
 * Dispatches the service program's command line. A run or pass command as the first argument goes
 * to its own handler, and a manual install installs the service. A single remaining argument is
 * read as /install, /remove or a request for usage help. Everything else, including no arguments
 * at all, runs the service itself.
 */
#include "InstallService.h"
#include "PassCommand.h"
#include "RunCommand.h"
#include "SchedulerWorker.h"
#include "Verb.h"

#include "core/ProgramLocale.h"

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace {

void printUsage() {
    std::fputs("\n"
               "Quorvel service usage help\n"
               "\n"
               "Quorsvc /install to install the service\n"
               "Quorsvc /remove to uninstall the service\n"
               "Quorsvc /? Help\n"
               "\n",
               stdout);
}

} // namespace

int main(int argc, char** argv) {
    // A locale that is not installed leaves dates in the C format; the program works the same.
    std::ignore = SetProgramLocale();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && IsRunCommand(args[0]))
        return RunTaskCommand(args);
    if (!args.empty() && IsPassCommand(args[0]))
        return PassCommand(args);
    if (IsManualInstall(args)) {
        InstallService(ServiceSetup(), false);
        return 0;
    }
    // One argument that matched nothing above: any verb other than /install or /remove prints the
    // usage text and still exits with 0.
    if (args.size() == 1) {
        if (IsVerb(args[0], "/INSTALL"))
            InstallService();
        else if (IsVerb(args[0], "/REMOVE"))
            RemoveService();
        else
            printUsage();
        return 0;
    }
    return RunService();
}
