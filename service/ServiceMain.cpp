#include "ServiceMain.h"

#include "InstallService.h"
#include "PassCommand.h"
#include "RunCommand.h"
#include "RunService.h"
#include "StatusCommand.h"
#include "Verb.h"

#include "core/ProgramLocale.h"

#include <cstdio>
#include <tuple>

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

int ServiceMain(const std::vector<std::string>& args, const ServiceSetup& setup) {
    // A locale that is not installed leaves dates in the C format; the program works the same.
    std::ignore = SetProgramLocale();
    if (!args.empty() && IsRunCommand(args[0]))
        return RunTaskCommand(args);
    if (!args.empty() && IsPassCommand(args[0]))
        return PassCommand(args);
    if (!args.empty() && IsStatusCommand(args[0]))
        return StatusCommand(args);
    if (IsManualInstall(args)) {
        InstallService(setup, false);
        return 0;
    }
    if (args.size() == 1) {
        if (IsVerb(args[0], "/INSTALL"))
            InstallService(setup);
        else if (IsVerb(args[0], "/REMOVE"))
            RemoveService(setup);
        else
            printUsage();
        return 0;
    }
    return RunService(setup);
}
