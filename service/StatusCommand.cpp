/*
 * Evaluates the backup status for monitoring and prints it as text, JSON or Prometheus text.
 * evaluate checks, in order, that the configuration exists, loads and reads as a configuration. It
 * then reads the tasks and the run-status file and computes each task's state and the overall
 * verdict; any failure becomes a reason with verdict 3. StatusCommand parses the form and prints
 * either the unknown answer or the verdict with a summary and per-task details, including each
 * task's last restore. It returns the verdict as the exit code. PrometheusStatus runs the same
 * evaluation but returns the text instead of printing it.
 */
#include "StatusCommand.h"

#include "StatusMetrics.h"
#include "Verb.h"

#include "core/Clock.h"
#include "core/Config.h"
#include "core/IscEnvironment.h"
#include "core/ProfileStore.h"
#include "core/ProgramFolder.h"
#include "core/RunStatusFile.h"
#include "scheduler/TaskStatus.h"
#include "scheduler/TaskStatusJson.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <sys/stat.h>

namespace {

// The monitoring-plugin verdicts run from 0 to 3 and index VerdictNames, so a verdict must stay in
// that range.
constexpr int Unknown = 3;
constexpr const char* VerdictNames[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

std::string orDash(const std::optional<TimePoint>& t) {
    return t ? FormatIsoLocal(*t) : "-";
}

size_t enabledCount(const std::vector<TaskStatus>& tasks) {
    size_t enabled = 0;
    for (const TaskStatus& task : tasks)
        enabled += task.enabled ? 1 : 0;
    return enabled;
}

// Names the first enabled task that explains the verdict. With verdict 2, task #1 disabled and
// failed, and task #2 enabled and failed, it quotes #2's first error. It dereferences lastRun for
// a failed task, so a failed task is expected to carry a last run.
std::string summary(const std::vector<TaskStatus>& tasks, int verdict) {
    const size_t enabled = enabledCount(tasks);
    if (enabled == 0)
        return "no enabled task in " + configPath() + ": nothing is backed up";
    for (const TaskStatus& task : tasks) {
        if (!task.enabled)
            continue;
        if (verdict == 2 && task.failed)
            return "task #" + task.number + " failed: " + task.lastRun->firstError;
        if (verdict == 1 && task.missed)
            return "task #" + task.number + " missed its backup due " + orDash(task.missedDue);
    }
    return std::to_string(enabled) + " enabled task(s), every due backup done";
}

std::string line(const TaskStatus& task) {
    std::string text =
        "#" + task.number + " " + (task.enabled ? "enabled" : "disabled") + " next " + orDash(task.nextRun) + " last ";
    if (!task.lastRun) {
        text += "never";
    } else {
        const RunStatusRecord& run = *task.lastRun;
        text += FormatIsoLocal(run.started) + " " + std::string(RunResultText(run.result)) + " size " +
                (run.targetSize ? std::to_string(*run.targetSize) : "-") + " duration " + DecimalSeconds(run.duration);
        if (run.verified)
            text += " verify " + std::string(VerifyResultText(*run.verified));
    }
    if (task.missed)
        text += " MISSED " + orDash(task.missedDue);
    return text;
}

// The task's last restore, which is no run of the task: nothing when it never restored.
const RestoreStatusRecord* lastRestore(const std::map<int, RestoreStatusRecord>& restores, const std::string& number) {
    // A number that does not parse as a task number finds no restore, and neither does a task with
    // no entry in the map.
    const std::optional<int32_t> parsed = ParseTaskNumber(number);
    const auto found = parsed ? restores.find(*parsed) : restores.end();
    return found == restores.end() ? nullptr : &found->second;
}

// " restore 2026-12-13T22:00:05+01:00 OK /data/sales.fdb", or nothing.
std::string restoreText(const std::map<int, RestoreStatusRecord>& restores, const std::string& number) {
    const RestoreStatusRecord* restore = lastRestore(restores, number);
    return restore ? " restore " + FormatIsoLocal(restore->when) + " " + restore->result + " " + restore->target : "";
}

std::string json(const std::vector<TaskStatus>& tasks, const std::map<int, RestoreStatusRecord>& restores, int verdict,
                 const std::string& text) {
    std::string out = "{\"status\":" + JsonString(VerdictNames[verdict]) + ",\"code\":" + std::to_string(verdict) +
                      ",\"summary\":" + JsonString(text) + ",\"tasks\":[";
    for (size_t i = 0; i < tasks.size(); ++i) {
        const TaskStatus& task = tasks[i];
        // A comma goes before every element but the first, so the array stays valid JSON.
        out += i ? "," : "";
        out += TaskStatusJson(task, lastRestore(restores, task.number));
    }
    return out + "]}";
}

enum class Form { Text, Json, Prometheus };

int unknown(Form form, const std::string& why) {
    if (form == Form::Json)
        std::printf("{\"status\":\"UNKNOWN\",\"code\":3,\"summary\":%s,\"tasks\":[]}\n", JsonString(why).c_str());
    else if (form == Form::Prometheus)
        std::printf("%s", PrometheusText({}, {}, Unknown).c_str());
    else
        std::printf("QUORVEL UNKNOWN - %s\n", why.c_str());
    return Unknown;
}

// Why the configuration's text, loaded from path into store, is no configuration at all: binary data, or text
// without a single section (another program's output written over it). Empty when it reads as a configuration, an
// empty one included.
std::string configurationFault(const ProfileStore& store, const std::string& path) {
    const std::string text = store.text();
    // Binary data is tested first, so a file with a NUL byte is reported as binary even when the
    // parser found sections in it.
    if (text.find('\0') != std::string::npos)
        return "the configuration " + path + " holds binary data, not a configuration";
    if (!store.sections().empty())
        return {};
    // Without sections the text is scanned line by line. A line that is blank, or whose first
    // character after spaces, tabs and carriage returns is ';' or '#', counts as a comment; any
    // other line means the text is no configuration. So an empty or comment-only file passes,
    // while a file holding the line "done" fails.
    for (size_t begin = 0; begin < text.size();) {
        // find gives npos for a last line without a line feed. min turns that into the text's end,
        // and begin then moves past the end, which stops the loop.
        const size_t end = std::min(text.find('\n', begin), text.size());
        const std::string_view line = std::string_view(text).substr(begin, end - begin);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string_view::npos && line[first] != ';' && line[first] != '#')
            return "the configuration " + path + " holds no section: it is not a configuration";
        begin = end + 1;
    }
    return {};
}

struct Evaluation {
    std::string unknown; // why the status cannot be told; empty when it was evaluated
    std::vector<TaskStatus> tasks;
    int verdict = Unknown;
};

Evaluation evaluate() {
    struct stat st {};
    // A missing configuration gets its own reason, apart from one that exists but cannot be
    // loaded.
    if (::stat(configPath().c_str(), &st) != 0)
        return {"the configuration " + configPath() + " does not exist", {}, Unknown};
    // The tasks only: the status needs neither the options nor a GBAK folder.
    ProfileStore store;
    if (Status loaded = store.load(configPath()); !loaded)
        return {loaded.error(), {}, Unknown};
    if (const std::string fault = configurationFault(store, configPath()); !fault.empty())
        return {fault, {}, Unknown};
    TaskList tasks;
    ReadTasks(store, ReadIscEnvironment(), tasks);
    // A status file that exists but cannot be read says nothing of the runs: reading it as empty would report
    // a failed run as a missed one.
    const RunStatusFile statusFile(runStatusPath());
    std::map<int, RunStatusRecord> runs;
    if (Status read = statusFile.readAll(runs); !read)
        return {"the status of the runs cannot be read: " + read.error(), {}, Unknown};
    DueTimeCalculator dueTimes;
    Evaluation evaluation;
    evaluation.tasks = EvaluateTasks(tasks, runs, statusFile.readSince(), appClock().now(), dueTimes);
    // A configuration without an enabled task backs nothing up: never OK, as a wiped configuration must show.
    evaluation.verdict = std::max(MonitoringVerdict(evaluation.tasks), enabledCount(evaluation.tasks) == 0 ? 1 : 0);
    return evaluation;
}

} // namespace

bool IsStatusCommand(const std::string& arg) {
    return IsVerb(arg, "/status");
}

int StatusCommand(const std::vector<std::string>& args) {
    const Form form = args.size() == 2 && args[1] == "json"         ? Form::Json
                      : args.size() == 2 && args[1] == "prometheus" ? Form::Prometheus
                                                                    : Form::Text;
    // A second argument other than json or prometheus leaves the form as Text and is rejected
    // here. Usage errors also exit with 3.
    if (args.empty() || !IsStatusCommand(args[0]) || (args.size() == 2 && form == Form::Text) || args.size() > 2) {
        std::fprintf(stderr, "Usage: quorsvc /status [json|prometheus]\n");
        return Unknown;
    }
    const Evaluation evaluation = evaluate();
    if (!evaluation.unknown.empty())
        return unknown(form, evaluation.unknown);
    const std::vector<TaskStatus>& tasks = evaluation.tasks;
    const int verdict = evaluation.verdict;
    const RunStatusFile statusFile(runStatusPath());
    // Restores are read apart from the evaluation and feed only the text and JSON forms.
    const std::map<int, RestoreStatusRecord> restores = statusFile.readRestores();
    const std::string text = summary(tasks, verdict);
    if (form == Form::Json) {
        std::printf("%s\n", json(tasks, restores, verdict, text).c_str());
        return verdict;
    }
    if (form == Form::Prometheus) {
        std::printf("%s", PrometheusText(tasks, statusFile.readLastSuccess(), verdict).c_str());
        return verdict;
    }
    std::printf("QUORVEL %s - %s\n", VerdictNames[verdict], text.c_str());
    for (const TaskStatus& task : tasks)
        std::printf("%s%s\n", line(task).c_str(), restoreText(restores, task.number).c_str());
    return verdict;
}

std::string PrometheusStatus() {
    const Evaluation evaluation = evaluate();
    if (!evaluation.unknown.empty())
        return PrometheusText({}, {}, Unknown);
    return PrometheusText(evaluation.tasks, RunStatusFile(runStatusPath()).readLastSuccess(), evaluation.verdict);
}
