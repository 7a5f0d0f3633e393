#include "SchedulingPass.h"

#include "core/Trace.h"

#include <cstdio>
#include <tuple>

namespace {

std::string twoDigits(int value) {
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "%02d", value);
    return std::string(buffer, static_cast<size_t>(n));
}

void trace(const TraceContext& context, const std::string& message) {
    // A trace line that cannot be written never ends the pass.
    std::ignore = WriteTrace(context.trace, message);
}

} // namespace

std::string TimeText(int hour, int minute) {
    return std::to_string(hour) + "." + twoDigits(minute);
}

std::string DueText(const TGBAKTask& task) {
    return std::to_string(task.Time) + "." + twoDigits(task.Minute);
}

bool IsDueAt(const TGBAKTask& task, int hour, int minute) {
    return task.Enabled && DueText(task) == TimeText(hour, minute);
}

void RunSchedulingPass(TaskSnapshot tasks, int hour, int minute, const TraceContext& context, const RunStarter& start) {
    if (!tasks)
        return;
    for (const TaskEntry& entry : *tasks) {
        trace(context, "Checking for tasks to be executed.");
        if (!IsDueAt(entry.task, hour, minute))
            continue;
        const std::optional<int32_t> number = ParseTaskNumber(entry.number);
        if (!number) {
            trace(context, "Can't execute task #" + entry.number + ". " + TaskNumberRule);
            continue;
        }
        trace(context, "Trying to execute task #" + entry.number + ".");
        start(*number, entry.task);
    }
}
