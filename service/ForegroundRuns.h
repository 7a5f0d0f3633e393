#pragma once

#include "engine/run/Runner.h"
#include "platform/UniqueFd.h"

#include <mutex>
#include <vector>

// The runs of a command that works in the foreground (/run, /pass): it owns their runner, collects their
// outcomes and waits for them. SIGINT, SIGTERM and SIGHUP (the terminal went away) are a stop request: the
// runs' programs are ended once, each run then cleans up and records the stop, and the wait goes on until
// every run has ended. Nothing polls: the wait sleeps until a signal comes or a run ends.
class ForegroundRuns {
public:
    // Blocks the stop signals before any run thread starts, so only the waiting thread takes them.
    ForegroundRuns();
    ~ForegroundRuns();
    ForegroundRuns(const ForegroundRuns&) = delete;
    ForegroundRuns& operator=(const ForegroundRuns&) = delete;

    bool start(bool scheduled, int taskNumber, const TGBAKTask& task, const SchedulerOptions& options,
               std::shared_ptr<const TaskList> configured);
    // Waits until every run has ended.
    void wait();
    // The outcomes, in the order the runs ended; complete once wait() has returned.
    std::vector<RunOutcome> outcomes() const;
    // 0 when no run recorded an error and none was refused, 1 otherwise; the error lines go to stderr.
    int report() const;

private:
    void finished(const RunOutcome& outcome);
    bool allEnded() const;

    UniqueFd m_signalFd;
    UniqueFd m_wakeFd;
    sigset_t m_previousMask;
    mutable std::mutex m_mutex;
    std::vector<RunOutcome> m_outcomes;
    size_t m_started = 0;
    Runner m_runner; // last: its destructor joins the run threads before the descriptors go
};
