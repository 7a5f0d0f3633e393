#include "Config.h"

#include "ConfigKeys.h"
#include "IscEnvironment.h"
#include "ProfileStore.h"
#include "TextUtil.h"
#include "Trace.h"

#include <tuple>

namespace {

const ProfileSection& optionsSection(const ProfileStore& store) {
    static const ProfileSection none("Options");
    const ProfileSection* section = store.find("Options");
    return section ? *section : none;
}

void readOptions(const ProfileSection& section, unsigned flags, SchedulerOptions& options) {
    options = SchedulerOptions{};
    for (const auto& key : OptionKeys())
        if ((key.flags & flags) == flags)
            readKey(section, key, options);
}

// Top and Left default to the lower right corner and are held inside the screen.
void readWindowCorner(const ProfileSection& section, const ScreenSize& screen, Appearance& appearance) {
    const int32_t top = screen.height - appearance.Height;
    const int32_t left = screen.width - appearance.Width;
    appearance.Top = MinOf(section.readInt("Top", top), top);
    appearance.Left = MinOf(section.readInt("Left", left), left);
}

Status createWithDefaults(ProfileStore& store, const std::string& path) {
    ProfileSection& section = store.section("Options");
    const Appearance appearance;
    const SchedulerOptions options;
    for (const auto& key : FixedAppearanceKeys())
        std::ignore = writeKey(section, key, appearance);
    for (const auto& key : OptionKeys())
        if (key.flags & CreatedWithFile)
            std::ignore = writeKey(section, key, options); // defaults hold no line break
    return store.save(path);
}

TGBAKTask readTask(const ProfileSection& section, const IscCredentials& isc) {
    TGBAKTask task;
    const auto& keys = TaskKeys();
    // The environment credentials are put in once every key before Enabled has been read.
    for (const auto& key : keys) {
        if (std::string_view(key.name) == "Enabled") {
            if (task.UseISC_USER)
                task.UserName = isc.user;
            if (task.UseISC_PASSWORD)
                task.Password = isc.password;
        }
        readKey(section, key, task);
    }
    return task;
}

} // namespace

bool IsTaskSection(const std::string& name) {
    return name.find("Task") != std::string::npos;
}

void ReadTasks(const ProfileStore& store, const IscCredentials& isc, TaskList& tasks) {
    tasks.reserve(tasks.size() + store.sections().size());
    for (const ProfileSection& section : store.sections())
        if (IsTaskSection(section.name()))
            tasks.push_back(TaskEntry{ReplaceAll(section.name(), "Task", ""), readTask(section, isc)});
}

Status ReadSchedulerOptions(const std::string& path, const ScreenSize& screen, SchedulerOptions& options,
                            Appearance& appearance) {
    ProfileStore store;
    Status status = store.load(path);
    appearance = Appearance{};
    if (status && !store.fileExisted()) {
        options = SchedulerOptions{};
        status = createWithDefaults(store, path);
    } else {
        const ProfileSection& section = optionsSection(store);
        readOptions(section, 0, options);
        for (const auto& key : FixedAppearanceKeys())
            readKey(section, key, appearance);
    }
    readWindowCorner(optionsSection(store), screen, appearance);
    return status;
}

SchedulerOptions ReadServiceOptions(const std::string& path) {
    ProfileStore store;
    std::ignore = store.load(path); // an unreadable file reads as all defaults, like a missing one
    SchedulerOptions options;
    readOptions(optionsSection(store), ServiceReads, options);
    return options;
}

bool ReadScheduledTasks(const std::string& path, const ConfigContext& context, bool silent, TaskList& tasks,
                        const EmptyListNotice& notice) {
    const bool trace = context.trace;
    tasks.clear();
    std::ignore = WriteTrace(trace, "Trying to read scheduled task.");
    ProfileStore store;
    std::ignore = store.load(path);
    ReadTasks(store, context.isc, tasks);
    std::ignore = WriteTrace(trace, "Scheduled tasks read.");
    if (tasks.empty() && !silent) {
        std::ignore = WriteTrace(trace, "Scheduled tasks list is empty.");
        if (notice)
            notice("Backup tasks list empty.");
        return false;
    }
    return true;
}

TaskList LoadTasks(const std::string& path, const IscCredentials& isc) {
    TaskList tasks;
    std::ignore = LoadTasks(path, isc, tasks);
    return tasks;
}

Status LoadTasks(const std::string& path, const IscCredentials& isc, TaskList& tasks) {
    tasks.clear();
    ProfileStore store;
    const Status loaded = store.load(path);
    ReadTasks(store, isc, tasks);
    return loaded;
}
