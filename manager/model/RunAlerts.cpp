/*
 * Turns task statuses into alert texts: each failure or missed run gets a text, a key naming that
 * occurrence, and a time used to pick the latest.
 */
#include "RunAlerts.h"

#include "core/Trace.h"

RunAlerts::Report RunAlerts::update(const std::vector<TaskStatus>& tasks, bool canTell) {
    Report report;
    TimePoint latest{};
    for (const TaskStatus& status : tasks) {
        if (!status.enabled || (!status.failed && !status.missed))
            continue;
        // A missed run with no due time dates from the clock's epoch, so any dated alert counts as
        // later.
        const TimePoint when = status.missed ? status.missedDue.value_or(TimePoint{}) : status.lastRun->ended;
        const std::string text =
            status.missed ? "Task #" + status.number + " missed its backup due " +
                                (status.missedDue ? FormatDateTime(*status.missedDue) : std::string("earlier"))
                          : "Task #" + status.number + " failed: " + status.lastRun->firstError;
        // The same failure or missed run is the same run or due minute of the same task.
        const std::string key = (status.missed ? "missed " : "failed ") + status.number + " " +
                                FormatIsoLocal(status.missed ? when : status.lastRun->started);
        // Keys enter m_told only when canTell, so untold alerts come back on the next update.
        if (canTell && m_told.insert(key).second)
            report.notices.push_back(text);
        // On equal times the earlier entry in the list is kept.
        if (report.latest.empty() || when > latest) {
            latest = when;
            report.latest = text;
        }
    }
    return report;
}
