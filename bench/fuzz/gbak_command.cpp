// GBAK command of a task read from a fuzzed [Task1] section: the credentials change nothing of the argument
// vector or of the traced text (they reach GBAK only through its environment), and every value of the task
// that goes on the command line is one argument, byte for byte.
#include "FuzzCheck.h"

#include "core/Config.h"
#include "core/IscEnvironment.h"
#include "core/ProfileStore.h"
#include "engine/gbak/GbakCommand.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// checkTask expects the program to be this folder followed by "/gbak".
const std::string GbakFldr = "/opt/firebird/bin";

// Each switch that is on adds exactly one argument between "-b" and the value switches. checkTask
// starts its position after these switches.
size_t switchCount(const TGBAKTask& task) {
    size_t count = 0;
    for (const bool on : {task.Compressed, task.Garbage, task.Checksum, task.Limbo, task.Metadata, task.Transportable})
        count += on ? 1 : 0;
    return count;
}

// For example, two switches, SkipData set, a full log and a service-manager database give 3 + 2 +
// 2 + 3 + 3 = 13. A summary log drops "-v" and counts 2, and a plain database path counts 1.
size_t expectedCount(const TGBAKTask& task) {
    size_t count = 3 + switchCount(task); // program, "-b", switches, target
    count += task.SkipData.empty() ? 0 : 2;
    count += task.LogFile ? (task.Summary ? 2 : 3) : 0;
    count += task.UseServiceManager && !task.Database.empty() ? 3 : 1;
    return count;
}

// A value switch and its value, as two arguments at pos; pos moves past them.
void requirePair(const std::vector<std::string>& arguments, size_t& pos, const char* name, const std::string& value,
                 const char* property) {
    // checkTask has already checked the vector size against expectedCount, so pos + 1 is in range
    // here.
    Require(arguments[pos] == name && arguments[pos + 1] == value, property);
    pos += 2;
}

void checkDatabase(const TGBAKTask& task, const std::vector<std::string>& arguments) {
    // The target is at n - 1, so the database arguments end at n - 2.
    const size_t n = arguments.size();
    if (!task.UseServiceManager || task.Database.empty()) {
        Require(arguments[n - 2] == task.Database, "the database is one argument before the target");
        return;
    }
    // "-service", "server:service_mgr" (or "localhost:service_mgr"), path: server and path give the database.
    const std::string& manager = arguments[n - 3];
    // Removing this suffix from the manager argument leaves the server prefix with its colon, for
    // example "server:" from "server:service_mgr". That prefix plus the path must give back the
    // database.
    const std::string suffix = "service_mgr";
    Require(arguments[n - 4] == "-service", "the service switch precedes the service manager");
    Require(manager.size() >= suffix.size() && manager.ends_with(suffix), "the service manager is named");
    const std::string server = manager.substr(0, manager.size() - suffix.size());
    // With a localhost manager, the path argument is the whole database text, unchanged.
    const bool localServer = server == "localhost:" && arguments[n - 2] == task.Database;
    Require(localServer || server + arguments[n - 2] == task.Database, "server and path together are the database");
}

void checkEnvironment(const GbakCredentials& credentials) {
    // The inherited ISC_USER and ISC_PASSWORD must both disappear. Only the task's non-empty
    // credentials come back, after PATH and in user-then-password order.
    const std::vector<std::string> base = {"PATH=/usr/bin", "ISC_USER=inherited", "ISC_PASSWORD=inherited"};
    const std::vector<std::string> environment = ChildEnvironment(base, credentials);
    std::vector<std::string> expected = {"PATH=/usr/bin"};
    if (!credentials.user.empty())
        expected.push_back("ISC_USER=" + credentials.user);
    if (!credentials.password.empty())
        expected.push_back("ISC_PASSWORD=" + credentials.password);
    Require(environment == expected, "the child gets the task's credentials and no inherited ones");
}

void checkTask(const TGBAKTask& task) {
    // A file task writes into its local folder, any other task to its device. Either way the
    // target must be the last argument.
    const std::string target = task.File ? task.LocalFldr + "/12345678.tmp" : task.DeviceName;
    const GbakCommand command = BuildGbakCommand(task, GbakFldr, target);

    // The command is rebuilt with both credentials cleared. Equal vectors and traced texts show
    // that the credentials reach neither.
    TGBAKTask withoutCredentials = task;
    withoutCredentials.UserName.clear();
    withoutCredentials.Password.clear();
    const GbakCommand reference = BuildGbakCommand(withoutCredentials, GbakFldr, target);
    Require(command.arguments == reference.arguments, "no credential in the argument vector");
    Require(command.maskedText == reference.maskedText, "the traced text never holds a credential");
    // Because the traced text equals the one built without credentials, the mask appears even when
    // the task has no credentials.
    Require(command.maskedText.find(" -user ****** -pas ****** ") != std::string::npos, "the traced text is masked");
    Require(command.credentials.user == task.UserName && command.credentials.password == task.Password,
            "the credentials go to the launcher apart");
    checkEnvironment(command.credentials);

    const std::vector<std::string>& arguments = command.arguments;
    Require(command.program == GbakFldr + "/gbak", "the program is gbak in the GBAK folder");
    Require(arguments.size() == expectedCount(task), "every value is one argument");
    Require(arguments[0] == command.program && arguments[1] == "-b", "the vector starts with the program and -b");
    Require(arguments.back() == target, "the target is the last argument");
    // pos skips the program, "-b" and the switches. The order of the switches themselves is not
    // checked.
    size_t pos = 2 + switchCount(task);
    if (!task.SkipData.empty())
        requirePair(arguments, pos, "-skip_d", task.SkipData, "SkipData is one argument after -skip_d");
    if (task.LogFile) {
        if (!task.Summary)
            Require(arguments[pos++] == "-v", "a full log asks for -v");
        requirePair(arguments, pos, "-y", task.LogFileName, "the log file name is one argument after -y");
    }
    checkDatabase(task, arguments);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Credentials a task may take from the environment (UseISC_USER, UseISC_PASSWORD).
    const IscCredentials isc{"env-user", "env-secret"};
    ProfileStore store;
    // The prefix makes the input's leading lines keys of one task section. The input may open
    // further sections, and every task read from them is checked as well.
    store.parse("[Task1]\n" + std::string(InputText(data, size)));
    TaskList tasks;
    ReadTasks(store, isc, tasks);
    Require(!tasks.empty(), "the input's own section is a task");
    for (const TaskEntry& entry : tasks)
        checkTask(entry.task);
    return 0;
}
