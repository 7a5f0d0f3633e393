#pragma once

#include "SchedulerOptions.h"
#include "Status.h"
#include "Task.h"

#include <functional>
#include <string>

struct ScreenSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Manager form: reads [Options] and the window appearance from the file at path, creating the file with
// its defaults when it is missing. Top and Left are held inside the screen. A refused creation returns
// "Unable to write to <path>".
Status ReadSchedulerOptions(const std::string& path, const ScreenSize& screen, SchedulerOptions& options,
                            Appearance& appearance);

// Service form: the service's subset of [Options] with the same defaults; never creates or writes the file.
SchedulerOptions ReadServiceOptions(const std::string& path);

// Called with "Backup tasks list empty." when a non-silent load finds no task.
using EmptyListNotice = std::function<void(const std::string& message)>;

// Manager form: rebuilds tasks from the file with traces (when trace is on). Returns false only when the
// list ends up empty and the call is not silent; the notice is then given.
bool ReadScheduledTasks(const std::string& path, bool trace, bool silent, TaskList& tasks,
                        const EmptyListNotice& notice = {});

// Service form: every task section of the file, without traces and without the empty-list notice.
TaskList LoadTasks(const std::string& path);
