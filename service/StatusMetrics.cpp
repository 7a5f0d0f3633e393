/*
 * Builds the Prometheus exposition of the status. PrometheusText writes the verdict as one
 * unlabelled gauge, then one family per task property through Exposition, which accumulates the
 * text and walks the same task list for each family. perTask emits one sample per task whose value
 * function gives one. stateSet emits one sample per possible state for each task that has a state.
 * Each family's HELP and TYPE lines are written even when no task gives a sample.
 */
#include "StatusMetrics.h"

#include "core/RunStatusFile.h"
#include "scheduler/TaskStatusJson.h"

#include <functional>
#include <optional>

namespace {

// A label value: backslash, double quote and line feed escaped.
std::string labelValue(const std::string& text) {
    // For example, a task number a"b becomes a\"b, and a line feed becomes the two characters
    // backslash and n.
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += {'\\', c};
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string unixSeconds(TimePoint t) {
    // duration_cast truncates toward zero, so fractions of a second are dropped for times after
    // the epoch.
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}

class Exposition {
public:
    // The task list is held by reference, so an Exposition must not outlive the vector it was
    // built from.
    explicit Exposition(const std::vector<TaskStatus>& tasks) : m_tasks(tasks) {}

    void family(const std::string& name, const std::string& help) {
        m_text += "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n";
    }
    // One sample per task for which value gives one.
    void perTask(const std::string& name, const std::string& help,
                 const std::function<std::optional<std::string>(const TaskStatus&)>& value) {
        family(name, help);
        for (const TaskStatus& task : m_tasks)
            if (std::optional<std::string> v = value(task))
                m_text += name + "{task=\"" + labelValue(task.number) + "\"} " + *v + "\n";
    }
    // One sample per task and possible state, 1 for the task's state and 0 for the others; none for a task
    // without a state.
    template <typename Enum, size_t N, typename Of>
    void stateSet(const std::string& name, const std::string& help, const Enum (&states)[N],
                  std::string_view (*text)(Enum), const Of& of) {
        family(name, help);
        for (const TaskStatus& task : m_tasks) {
            const std::optional<Enum> state = of(task); // the task's state, if it has one
            if (!state)
                continue;
            // With the four run results and a task whose last run ended with errors, the task gets
            // four lines: 1 on the errors result and 0 on the three others.
            for (const Enum s : states)
                m_text += name + "{task=\"" + labelValue(task.number) + "\",result=\"" + std::string(text(s)) + "\"} " +
                          (s == *state ? "1" : "0") + "\n";
        }
    }
    void line(const std::string& text) { m_text += text + "\n"; }
    const std::string& text() const { return m_text; }

private:
    const std::vector<TaskStatus>& m_tasks;
    std::string m_text;
};

} // namespace

std::string PrometheusText(const std::vector<TaskStatus>& tasks, const std::map<int, TimePoint>& lastSuccess,
                           int verdict) {
    Exposition out(tasks);
    out.family("quorvel_status", "State of the scheduled backups: 0 OK, 1 a backup missed, 2 a run failed, 3 unknown.");
    out.line("quorvel_status " + std::to_string(verdict));
    // flag always gives a value, so every task gets an enabled sample and a missed sample, each 0
    // or 1.
    const auto flag = [](bool on) { return std::optional<std::string>(on ? "1" : "0"); };
    out.perTask("quorvel_task_enabled", "Whether the task is enabled.",
                [&](const TaskStatus& t) { return flag(t.enabled); });
    out.perTask("quorvel_task_missed", "Whether the task's last due backup did not run.",
                [&](const TaskStatus& t) { return flag(t.missed); });
    // Turns a value of the last run into a value of the task, so a task that never ran gives no
    // sample.
    const auto lastRun = [](const std::function<std::optional<std::string>(const RunStatusRecord&)>& value) {
        return [value](const TaskStatus& t) { return t.lastRun ? value(*t.lastRun) : std::nullopt; };
    };
    out.perTask("quorvel_task_last_start_timestamp_seconds", "When the task's last run started.",
                lastRun([](const RunStatusRecord& r) { return std::optional(unixSeconds(r.started)); }));
    out.perTask("quorvel_task_last_end_timestamp_seconds", "When the task's last run ended.",
                lastRun([](const RunStatusRecord& r) { return std::optional(unixSeconds(r.ended)); }));
    out.perTask("quorvel_task_last_success_timestamp_seconds", "When the task's last successful run ended.",
                [&](const TaskStatus& t) -> std::optional<std::string> {
                    // lastSuccess is keyed by the parsed number, so a task number that does not
                    // parse gets no sample.
                    const std::optional<int32_t> number = ParseTaskNumber(t.number);
                    const auto found = number ? lastSuccess.find(*number) : lastSuccess.end();
                    return found == lastSuccess.end() ? std::nullopt : std::optional(unixSeconds(found->second));
                });
    static constexpr RunResult Results[] = {RunResult::OK, RunResult::Errors, RunResult::Stopped, RunResult::Refused};
    out.stateSet("quorvel_task_last_result", "How the task's last run ended (1 for its result).", Results,
                 &RunResultText, [](const TaskStatus& t) -> std::optional<RunResult> {
                     return t.lastRun ? std::optional(t.lastRun->result) : std::nullopt;
                 });
    out.perTask("quorvel_task_last_size_bytes", "Size of the last run's backup file or archive.",
                lastRun([](const RunStatusRecord& r) -> std::optional<std::string> {
                    return r.targetSize ? std::optional(std::to_string(*r.targetSize)) : std::nullopt;
                }));
    out.perTask("quorvel_task_last_duration_seconds", "Duration of the task's last run.",
                lastRun([](const RunStatusRecord& r) { return std::optional(DecimalSeconds(r.duration)); }));
    static constexpr VerifyResult Verifies[] = {VerifyResult::OK, VerifyResult::Failed, VerifyResult::Stopped};
    out.stateSet("quorvel_task_last_verify", "How the test restore of the last run's backup ended (1 for its result).",
                 Verifies, &VerifyResultText, [](const TaskStatus& t) -> std::optional<VerifyResult> {
                     // verified is already optional, so a run without a test restore gives no
                     // samples for this family.
                     return t.lastRun ? t.lastRun->verified : std::nullopt;
                 });
    return out.text();
}
