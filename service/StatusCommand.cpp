#include "StatusCommand.h"

#include "ServiceConfiguration.h"
#include "Verb.h"

#include "core/Clock.h"
#include "core/ProgramFolder.h"
#include "core/RunStatusFile.h"
#include "scheduler/TaskStatus.h"

#include <cstdio>
#include <map>
#include <sys/stat.h>

namespace {

constexpr int Unknown = 3;
constexpr const char* VerdictNames[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

std::string orDash(const std::optional<TimePoint>& t) {
    return t ? FormatIsoLocal(*t) : "-";
}

// "83.250"
std::string seconds(std::chrono::milliseconds d) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(d.count() / 1000),
                  static_cast<long long>(d.count() % 1000));
    return text;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string jsonTime(const std::optional<TimePoint>& t) {
    return t ? jsonString(FormatIsoLocal(*t)) : "null";
}

std::string summary(const std::vector<TaskStatus>& tasks, int verdict) {
    size_t enabled = 0;
    for (const TaskStatus& task : tasks)
        enabled += task.enabled ? 1 : 0;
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
                (run.targetSize ? std::to_string(*run.targetSize) : "-") + " duration " + seconds(run.duration);
        if (run.verified)
            text += " verify " + std::string(VerifyResultText(*run.verified));
    }
    if (task.missed)
        text += " MISSED " + orDash(task.missedDue);
    return text;
}

// true or false for a test restore that ended by itself; null when there was none or a stop ended it ("verify"
// says which).
std::string verifiedJson(const std::optional<VerifyResult>& verified) {
    if (!verified || *verified == VerifyResult::Stopped)
        return "null";
    return *verified == VerifyResult::OK ? "true" : "false";
}

// The task's last restore, which is no run of the task: nothing when it never restored.
const RestoreStatusRecord* lastRestore(const std::map<int, RestoreStatusRecord>& restores, const std::string& number) {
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
    std::string out = "{\"status\":" + jsonString(VerdictNames[verdict]) + ",\"code\":" + std::to_string(verdict) +
                      ",\"summary\":" + jsonString(text) + ",\"tasks\":[";
    for (size_t i = 0; i < tasks.size(); ++i) {
        const TaskStatus& task = tasks[i];
        out += i ? "," : "";
        out += "{\"number\":" + jsonString(task.number) + ",\"enabled\":" + (task.enabled ? "true" : "false") +
               ",\"nextRun\":" + jsonTime(task.nextRun) + ",\"missed\":" + (task.missed ? "true" : "false") +
               ",\"missedDue\":" + jsonTime(task.missedDue) + ",\"lastRun\":";
        if (!task.lastRun) {
            out += "null";
        } else {
            const RunStatusRecord& run = *task.lastRun;
            out += "{\"started\":" + jsonTime(run.started) + ",\"ended\":" + jsonTime(run.ended) +
                   ",\"result\":" + jsonString(std::string(RunResultText(run.result))) +
                   ",\"firstError\":" + jsonString(run.firstError) + ",\"target\":" + jsonString(run.target) +
                   ",\"size\":" + (run.targetSize ? std::to_string(*run.targetSize) : "null") +
                   ",\"durationSeconds\":" + seconds(run.duration) + ",\"verified\":" + verifiedJson(run.verified) +
                   ",\"verify\":" +
                   (run.verified ? jsonString(std::string(VerifyResultText(*run.verified))) : std::string("null")) +
                   "}";
        }
        const RestoreStatusRecord* restore = lastRestore(restores, task.number);
        out += ",\"lastRestore\":" + (restore ? "{\"ended\":" + jsonString(FormatIsoLocal(restore->when)) +
                                                    ",\"result\":" + jsonString(restore->result) +
                                                    ",\"target\":" + jsonString(restore->target) + "}"
                                              : std::string("null"));
        out += "}";
    }
    return out + "]}";
}

int unknown(bool asJson, const std::string& why) {
    if (asJson)
        std::printf("{\"status\":\"UNKNOWN\",\"code\":3,\"summary\":%s,\"tasks\":[]}\n", jsonString(why).c_str());
    else
        std::printf("QUORVEL UNKNOWN - %s\n", why.c_str());
    return Unknown;
}

} // namespace

bool IsStatusCommand(const std::string& arg) {
    return IsVerb(arg, "/status");
}

int StatusCommand(const std::vector<std::string>& args) {
    const bool asJson = args.size() == 2 && args[1] == "json";
    if (args.empty() || !IsStatusCommand(args[0]) || (args.size() == 2 && !asJson) || args.size() > 2) {
        std::fprintf(stderr, "Usage: quorsvc /status [json]\n");
        return Unknown;
    }
    struct stat st {};
    if (::stat(configPath().c_str(), &st) != 0)
        return unknown(asJson, "the configuration " + configPath() + " does not exist");
    ServiceConfiguration configuration = LoadServiceConfiguration();
    if (!configuration.error.empty())
        return unknown(asJson, configuration.error);

    const RunStatusFile statusFile(runStatusPath());
    std::vector<TaskStatus> tasks = EvaluateTasks(configuration.tasks, statusFile, appClock().now());
    const std::map<int, RestoreStatusRecord> restores = statusFile.readRestores();
    const int verdict = MonitoringVerdict(tasks);
    const std::string text = summary(tasks, verdict);
    if (asJson) {
        std::printf("%s\n", json(tasks, restores, verdict, text).c_str());
        return verdict;
    }
    std::printf("QUORVEL %s - %s\n", VerdictNames[verdict], text.c_str());
    for (const TaskStatus& task : tasks)
        std::printf("%s%s\n", line(task).c_str(), restoreText(restores, task.number).c_str());
    return verdict;
}
