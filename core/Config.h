#pragma once

#include "IscEnvironment.h"
#include "SchedulerOptions.h"
#include "Task.h"
#include "Trace.h"
#include "platform/Status.h"

#include <functional>
#include <string>

struct ScreenSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Manager form: reads [Options] and the window appearance from the file at path, creating the file with
// its defaults when it is missing. Top and Left are held inside the screen. A refused creation returns
// "Unable to write to <path>"; a file that exists but cannot be read returns "Unable to read <path>: ..."
// (the records then hold the defaults and the file is left alone).
Status ReadSchedulerOptions(const std::string& path, const ScreenSize& screen, SchedulerOptions& options,
                            Appearance& appearance);

// Service form: the service's subset of [Options] with the same defaults; never creates or writes the file.
SchedulerOptions ReadServiceOptions(const std::string& path);

// What loading and writing tasks needs from the program that owns it: whether to trace, and the environment
// credentials. It serves wherever only the trace option is wanted.
struct ConfigContext : TraceContext {
    IscCredentials isc;
};

// Called with "Backup tasks list empty." when a non-silent load finds no task.
using EmptyListNotice = std::function<void(const std::string& message)>;

// Manager form: rebuilds tasks from the file with traces (when trace is on). Returns false only when the
// list ends up empty and the call is not silent; the notice is then given.
bool ReadScheduledTasks(const std::string& path, const ConfigContext& context, bool silent, TaskList& tasks,
                        const EmptyListNotice& notice = {});

// Service form: every task section of the file, without traces and without the empty-list notice.
TaskList LoadTasks(const std::string& path, const IscCredentials& isc);
// The same, telling apart a file that exists but cannot be read ("Unable to read <path>: ..."), which the
// other forms read as an empty file.
Status LoadTasks(const std::string& path, const IscCredentials& isc, TaskList& tasks);

class ProfileStore;

// A section whose name holds "Task" (case-sensitive, anywhere) is a task; its number text is the name with
// every "Task" removed ([MyTask5] gives "My5").
bool IsTaskSection(const std::string& name);
// Appends every task section of a loaded file to tasks, in file order. A task with UseISC_USER or
// UseISC_PASSWORD set takes the user or password of isc in memory.
void ReadTasks(const ProfileStore& store, const IscCredentials& isc, TaskList& tasks);
