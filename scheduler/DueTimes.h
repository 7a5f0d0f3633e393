#pragma once

#include "core/Clock.h"
#include "core/Task.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

// When the minute pass really backs a task up, for a scheduler that runs without a break: the instant of the
// pass that hands the task's due minute to a run which then finds its day planned. The pass and the run decide
// as always (IsDueAt, TGBAKTask::scheduledOn on the day of the pass), and the minute tracker decides when each
// local minute is passed, so daylight-saving changes give what the scheduler does: a due time that the clock
// skips in spring is passed, late, at the first minute after the gap; a due time that the clock shows twice in
// autumn is passed at its first showing only.

// How long after its due minute a backup without a run started since counts as missed.
inline constexpr std::chrono::minutes MissedAfter{5};

// An enabled task whose last due minute (DueTimeCalculator::last) passed more than MissedAfter ago with no run
// started since that minute. countedFrom: when the task was created or enabled; a due minute before it is none
// the task had.
bool IsMissed(std::optional<TimePoint> lastDue, TimePoint now, std::optional<TimePoint> lastRunStart,
              std::optional<TimePoint> countedFrom = std::nullopt);

// When the pass hands a local minute to a run depends on the minute alone (under the time-zone rules the program
// read at its start), and a list of a thousand tasks has few distinct due times: each is worked out once and kept
// until the local day of the moments asked about changes, which bounds what is kept. A calculator that lives
// with a list refreshed every minute works each out about once a day.
class DueTimeCalculator {
public:
    // The first such pass after now; nothing when the task is never due (disabled, no day selected for a file
    // target, a time that is no time of day).
    std::optional<TimePoint> next(const TGBAKTask& task, TimePoint now);
    // The last such pass at or before now; nothing when there was none in the last two weeks.
    std::optional<TimePoint> last(const TGBAKTask& task, TimePoint now);

private:
    std::optional<TimePoint> backupOn(const TGBAKTask& task, int64_t localDay);
    // The local day of now; the last one asked for is kept, since a list is evaluated at one moment.
    int64_t localDayOf(TimePoint now);

    struct Pass {
        std::optional<TimePoint> at;
        int weekday = 0; // local day of the week at the pass
    };
    std::unordered_map<int64_t, Pass> m_passes;         // by local minute
    std::optional<std::pair<TimePoint, int64_t>> m_day; // a moment and its local day
};
