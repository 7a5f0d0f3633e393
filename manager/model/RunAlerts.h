#pragma once

#include "scheduler/TaskStatus.h"

#include <set>
#include <string>
#include <vector>

// Which failures and missed runs the manager tells: the tray's tooltip names the latest of them, and each one is
// told once in a notice while something can show it.
class RunAlerts {
public:
    struct Report {
        // The latest failure or missed run ("" when there is none): a failure dates from its run's end, a missed
        // run from its due minute.
        std::string latest;
        // Those not told before, in list order.
        std::vector<std::string> notices;
    };

    // From the tasks' statuses (disabled tasks are left out); canTell: the notices can be shown now. Only what is
    // shown counts as told: while nothing can show them, they wait.
    Report update(const std::vector<TaskStatus>& tasks, bool canTell);

private:
    std::set<std::string> m_told;
};
