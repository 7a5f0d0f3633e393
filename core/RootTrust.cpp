/*
 * Decides whether a root process must refuse to run a task, install the service program or change
 * the configuration. Each caller builds an ordered list of role and path pairs, and refusal checks
 * them with CheckRootOnly and turns the first failure into a message, so the order of the list
 * decides which fault is named when several apply.
 */
#include "RootTrust.h"

#include "core/Config.h"
#include "core/IscEnvironment.h"
#include "core/ProgramFolder.h"
#include "platform/Process.h"
#include "platform/TrustedPath.h"

#include <filesystem>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A role ("The configuration") and the path that plays it.
using Steering = std::pair<std::string, std::string>;

std::string ownExecutable() {
    std::error_code ec;
    // Resolves the running executable through the /proc/self/exe link; on error ec is set and the
    // result is empty.
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

void addProgram(std::vector<Steering>& files, const std::string& role, const std::string& command) {
    // Only the command's first word, the program it starts, is checked; an empty command adds
    // nothing.
    const std::vector<std::string> words = SplitCommandLine(command);
    if (words.empty())
        return;
    // A program that cannot be found is not started; the run records that.
    if (const std::string program = FindProgram(words.front()); !program.empty())
        files.emplace_back(role, program);
}

void addTask(std::vector<Steering>& files, const TGBAKTask& task, const SchedulerOptions& options) {
    // gbak is checked only when its folder is configured.
    if (!options.GBAKFldr.empty())
        files.emplace_back("GBAK.EXE", options.GBAKFldr + "/gbak");
    addProgram(files, "The BeforeExecute program", task.BeforeExecute);
    addProgram(files, "The AfterExecute program", task.AfterExecute);
}

// The first file at fault, named with its role; the culprit is named apart when it is a folder above the file.
std::string refusal(const std::vector<Steering>& files, const char* outcome = "not run as root.") {
    for (const auto& [role, path] : files) {
        const Status checked = CheckRootOnly(path);
        if (checked)
            continue;
        const std::string& reason = checked.error();
        // A reason that begins with the path itself blames the file and is used as it stands;
        // otherwise a folder above is at fault, so the path goes before the reason: "The
        // configuration /q/QUORMAN.CFG: <reason>: not run as root."
        const bool culpritIsFile = reason.starts_with(path + " ");
        return role + " " + (culpritIsFile ? reason : path + ": " + reason) + ": " + outcome;
    }
    return {};
}

} // namespace

std::string RootRunRefusal(const TGBAKTask& task, const SchedulerOptions& options) {
    if (!RunsAsRoot())
        return {};
    std::vector<Steering> files = {
        {"The program folder", programFolder()}, {"The program", ownExecutable()}, {"The configuration", configPath()}};
    addTask(files, task, options);
    return refusal(files);
}

std::string RootServiceRefusal(const std::string& quorsvc) {
    // Checks the folder of the given service program, not this process's folder, and does so
    // whether or not this process runs as root.
    const std::string folder = std::filesystem::path(quorsvc).parent_path().string();
    const std::string config = folder + "/QUORMAN.CFG";
    std::vector<Steering> files = {
        {"The program folder", folder}, {"The program", quorsvc}, {"The configuration", config}};
    // Tasks are read only from a configuration that passed.
    if (std::string refused = refusal(files); !refused.empty())
        return refused;
    const SchedulerOptions options = ReadServiceOptions(config);
    TaskList tasks;
    // The load status is ignored; only the tasks that made it into the list are checked.
    std::ignore = LoadTasks(config, ReadIscEnvironment(), tasks);
    for (const TaskEntry& entry : tasks)
        addTask(files, entry.task, options);
    return refusal(files);
}

std::string RootConfigurationRefusal() {
    if (!RunsAsRoot())
        return {};
    return refusal({{"The program folder", programFolder()}, {"The configuration", configPath()}},
                   "not changed as root.");
}
