/*
 * Builds a run's context with its start time read from the app clock and implements its journal
 * hooks: time-stamped error lines, leftover notes passed on only when a record is set, and trace
 * writes whose result is dropped.
 */
#include "RunContext.h"

#include "Leftovers.h"
#include "core/Trace.h"

#include <tuple>
#include <utility>

RunContext::RunContext(bool scheduled, int taskNumber, TGBAKTask task, SchedulerOptions options)
    : Scheduled(scheduled), TaskNumber(taskNumber), Task(std::move(task)), Options(std::move(options)),
      StartTime(appClock().now()) {}

void RunContext::AddRunError(const std::string& message) {
    RunErrors.push_back(FormatDateTime(appClock().now()) + " -> " + message);
}

void RunContext::NoteLeftover(const std::string& kind, const std::string& path) const {
    if (Leftovers)
        Leftovers->note(*this, kind, path);
}

void RunContext::Trace(const std::string& message) const {
    std::ignore = WriteTrace(Options.Trace, message);
}
