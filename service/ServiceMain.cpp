/*
 * Dispatches quorsvc's command line. No argument runs the service; otherwise the verb tests are
 * tried in a fixed order, and the first match gets the whole argument list. The program locale is
 * set first on every path. Install and remove accept only their exact forms. Anything unmatched
 * prints the usage and exits with 2, except a lone help request, which exits with 0.
 */
#include "ServiceMain.h"

#include "AdminCommand.h"
#include "InstallService.h"
#include "PassCommand.h"
#include "RestoreCommand.h"
#include "RunCommand.h"
#include "RunService.h"
#include "StatusCommand.h"
#include "Verb.h"

#include "core/ProgramLocale.h"

#include <cstdio>
#include <tuple>

namespace {

// Every verb, for "/?" and for a command line that is none of them.
void printUsage() {
    // The usage goes to standard output, also when it answers a wrong command line.
    std::fputs(
        "\n"
        "Quorvel service usage help\n"
        "\n"
        "Quorsvc /install to install the service\n"
        "Quorsvc /install /manual to install the service without starting it at boot\n"
        "Quorsvc /remove to uninstall the service\n"
        "Quorsvc /run N to back up task N now, in the foreground\n"
        "Quorsvc /pass to make one scheduling pass at the current minute, in the foreground\n"
        "Quorsvc /status to print the state of every task (/status json, /status prometheus: as JSON, for Prometheus)\n"
        "Quorsvc /restore N /list to list task N's backups\n"
        "Quorsvc /restore N [BACKUP] DATABASE [/replace] to restore one of them into a database\n"
        "Quorsvc /task list to list the tasks, /task show N to show task N with its secrets masked\n"
        "Quorsvc /task new [Key=Value ...] [/yes] to add a task, /task set N Key=Value ... [/yes] to change one\n"
        "Quorsvc /task copy N, /task delete N, /task enable N, /task disable N as the manager does\n"
        "Quorsvc /options show to show the scheduler options, /options set Key=Value ... to change them\n"
        "        secrets (Password, ZIPpass, FTPpass, SMTPpass, ProxyPass, SFTPKeyPass, S3SecretKey) only as Key=-, "
        "from standard input;\n"
        "        /yes: a database not found here is a remote one\n"
        "Quorsvc /? Help\n"
        "Quorsvc without arguments runs as the service, under systemd\n"
        "\n",
        stdout);
}

} // namespace

int ServiceMain(const std::vector<std::string>& args, const ServiceSetup& setup) {
    // A locale that is not installed leaves dates in the C format; the program works the same.
    std::ignore = SetProgramLocale();
    if (args.empty())
        return RunService(setup);
    // Each command test looks only at the first argument, and the command itself checks the rest.
    // So a known verb with bad arguments is answered by that command, not by the usage.
    if (IsRunCommand(args[0]))
        return RunTaskCommand(args);
    if (IsPassCommand(args[0]))
        return PassCommand(args);
    if (IsStatusCommand(args[0]))
        return StatusCommand(args);
    if (IsRestoreCommand(args[0]))
        return RestoreCommand(args);
    if (IsAdminCommand(args[0]))
        return AdminCommand(args);
    // IsManualInstall sees the whole list and is tried before the one-argument /install. A second
    // argument it does not accept matches neither test and ends at the usage with code 2.
    if (IsManualInstall(args))
        return InstallService(setup, false);
    if (args.size() == 1 && IsVerb(args[0], "/INSTALL"))
        return InstallService(setup);
    if (args.size() == 1 && IsVerb(args[0], "/REMOVE"))
        return RemoveService(setup);
    printUsage();
    // A request for help is answered; anything else is a wrong command line.
    return args.size() == 1 && (IsVerb(args[0], "/?") || IsVerb(args[0], "/help")) ? 0 : 2;
}
