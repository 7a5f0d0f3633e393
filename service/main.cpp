#include "InstallService.h"
#include "PassCommand.h"
#include "RunCommand.h"
#include "SchedulerWorker.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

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
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && IsRunCommand(args[0]))
        return RunTaskCommand(args);
    if (!args.empty() && IsPassCommand(args[0]))
        return PassCommand(args);
    if (args.size() == 1) {
        const std::string verb = upper(args[0]);
        if (verb == "/INSTALL")
            InstallService();
        else if (verb == "/REMOVE")
            RemoveService();
        else
            printUsage();
        return 0;
    }
    return RunService();
}
