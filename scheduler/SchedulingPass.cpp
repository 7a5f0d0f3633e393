#include "SchedulingPass.h"

#include "core/Trace.h"

#include <tuple>

namespace {

// As printf's "%02d" writes it; without printf, since every pass formats the time of every task.
std::string twoDigits(int value) {
    if (value >= 0 && value < 10)
        return {'0', static_cast<char>('0' + value)};
    return std::to_string(value);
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
