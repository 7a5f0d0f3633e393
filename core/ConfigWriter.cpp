#include "ConfigWriter.h"

#include "ConfigKeys.h"
#include "ProfileStore.h"
#include "Trace.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

std::string sectionOf(const std::string& number) {
    return "Task" + number;
}

void trace(const ConfigContext& context, const std::string& message) {
    std::ignore = WriteTrace(context.trace, message);
}

// The values a task is stored with: the groups not in use are cleared.
TGBAKTask storedForm(const TGBAKTask& task) {
    TGBAKTask s = task;
    if (s.File) {
        s.Preserved = s.Plain ? s.Preserved : 0;
        s.UnlimitedPlainSet = s.Plain && s.UnlimitedPlainSet;
        s.DeviceName.clear();
    } else {
        s.LocalFldr.clear();
        s.MirrorFldr.clear();
        s.Zipped = s.FTPMirror1 = s.S3Upload = s.Plain = s.Smart = s.UnlimitedPlainSet = false;
        s.Preserved = 0;
        s.Monday = s.Tuesday = s.Wednesday = s.Thursday = s.Friday = s.Saturday = s.Sunday = false;
        s.ZIPpass.clear();
        s.FTPhost.clear();
        s.FTPport = 21;
        s.FTPuser.clear();
        s.FTPpass.clear();
        s.FTPfolder.clear();
        s.FTPpassive = false;
        s.FTPSecurity = 0;
        s.FTPCAFile.clear();
        s.SFTPHostKey.clear();
        s.SFTPKeyFile.clear();
        s.SFTPKeyPass.clear();
    }
    if (s.LogFile) {
        s.ZipLogFile = s.ZipLogFile && !s.Summary;
    } else {
        s.Summary = s.EMail = s.ZipLogFile = false;
        s.LogFileName.clear();
    }
    if (!((task.LogFile && task.EMail) || task.EMailError)) {
        s.Address.clear();
        s.SMTP.clear();
        s.SMTPport = 25;
        s.SMTPportText.reset();
        s.SMTPuser.clear();
        s.SMTPpass.clear();
        s.EmailSubject.clear();
        s.MailSecurity = 0;
    }
    return s;
}

// Erases [Task<number>] and writes it anew in the key order of the table.
Status putTask(ProfileStore& store, const std::string& number, const TGBAKTask& task) {
    const std::string name = sectionOf(number);
    const ProfileSection* old = store.find(name);
    TGBAKTask stored = storedForm(task);
    stored.Enabled = old ? old->readBool("Enabled", true) : true;
    const bool mailInUse = (task.LogFile && task.EMail) || task.EMailError;
    store.eraseSection(name);
    ProfileSection& section = store.section(name);
    for (const auto& key : TaskKeys()) {
        if ((key.flags & FileTargetOnly) && !stored.File)
            continue;
        if (stored.SMTPportText && std::string_view(key.name) == "SMTPport") {
            if (Status status = section.writeString(key.name, *stored.SMTPportText); !status)
                return status;
            continue;
        }
        if (Status status = writeKey(section, key, stored, mailInUse || !(key.flags & MailOnly)); !status)
            return status;
    }
    return Status::success();
}

// What a change did to the store in memory: only a changed store is written back.
enum class Edit { Changed, Unchanged };

// One operation on the file: load it (a file that cannot be read is never written over), change it in memory,
// save it once when the change says so. The first failure ends the operation and leaves the file as it was.
template <class Change> Status editFile(const std::string& path, Change&& change) {
    ProfileStore store;
    if (Status loaded = store.load(path); !loaded)
        return loaded;
    Edit edit = Edit::Changed;
    if (Status changed = change(store, edit); !changed)
        return changed;
    return edit == Edit::Changed ? store.save(path) : Status::success();
}

// A change to the task list: after a successful write the caller's list shows the file again (an empty list gives
// the notice); a failed write leaves the list as it was.
template <class Change>
Status editTaskList(const std::string& path, const ConfigContext& context, TaskList& tasks,
                    const EmptyListNotice& notice, Change&& change) {
    if (Status status = editFile(path, std::forward<Change>(change)); !status)
        return status;
    std::ignore = ReadScheduledTasks(path, context, false, tasks, notice);
    return Status::success();
}

} // namespace

Status NextTaskNumber(const ProfileStore& store, int32_t& number) {
    int32_t highest = 0;
    for (const ProfileSection& section : store.sections()) {
        const std::string& name = section.name();
        if (!IsTaskSection(name))
            continue;
        const auto value = ParseTaskNumber(std::string_view(name).substr(4));
        if (!value)
            return Status::failure("Section [" + name + "] has no valid task number. " + TaskNumberRule);
        highest = std::max(highest, *value);
    }
    if (highest == INT32_MAX)
        return Status::failure("No task number is left above " + std::to_string(highest) + ".");
    number = highest + 1;
    return Status::success();
}

Status NextTaskNumber(const std::string& path, int32_t& number) {
    ProfileStore store;
    if (Status loaded = store.load(path); !loaded)
        return loaded;
    return NextTaskNumber(store, number);
}

Status WriteTask(const std::string& path, const std::string& number, const TGBAKTask& task,
                 const ConfigContext& context) {
    Status status = editFile(path, [&](ProfileStore& store, Edit&) {
        trace(context, "Trying to save task #" + number + " properties.");
        return putTask(store, number, task);
    });
    if (status)
        trace(context, "Task #" + number + " properties saved.");
    return status;
}

Status WriteNewTask(const std::string& path, const TGBAKTask& task, const ConfigContext& context, int32_t& number) {
    int32_t assigned = 0;
    Status status = editFile(path, [&](ProfileStore& store, Edit&) {
        trace(context, "Trying to assign next task Id number.");
        if (Status next = NextTaskNumber(store, assigned); !next)
            return next;
        const std::string text = std::to_string(assigned);
        trace(context, "Next task Id number assigned (#" + text + ").");
        trace(context, "Trying to save task #" + text + " properties.");
        return putTask(store, text, task);
    });
    if (!status)
        return status;
    trace(context, "Task #" + std::to_string(assigned) + " properties saved.");
    number = assigned;
    return status;
}

Status CopyTask(const std::string& path, const std::string& number, const ConfigContext& context, TaskList& tasks,
                const EmptyListNotice& notice, int32_t& newNumber) {
    int32_t assigned = 0;
    Status status = editTaskList(path, context, tasks, notice, [&](ProfileStore& store, Edit&) {
        if (Status next = NextTaskNumber(store, assigned); !next)
            return next;
        const ProfileSection* source = store.find(sectionOf(number));
        if (!source)
            return Status::failure("Backup task #" + number + " does not exist in " + path + ".");
        std::vector<std::pair<std::string, std::string>> values;
        for (const std::string& key : source->keyNames())
            values.emplace_back(key, source->readString(key));
        ProfileSection& copy = store.section(sectionOf(std::to_string(assigned)));
        for (const auto& [key, value] : values)
            if (Status written = copy.writeString(key, value); !written)
                return written;
        return Status::success();
    });
    if (status)
        newNumber = assigned;
    return status;
}

Status DeleteTask(const std::string& path, const std::string& number, const ConfigContext& context, TaskList& tasks,
                  const EmptyListNotice& notice) {
    return editTaskList(path, context, tasks, notice, [&](ProfileStore& store, Edit& edit) {
        edit = store.eraseSection(sectionOf(number)) ? Edit::Changed : Edit::Unchanged;
        return Status::success();
    });
}

Status ToggleTask(const std::string& path, const std::string& number, const ConfigContext& context, TaskList& tasks,
                  const EmptyListNotice& notice) {
    return editTaskList(path, context, tasks, notice, [&](ProfileStore& store, Edit&) {
        ProfileSection* section = store.find(sectionOf(number));
        if (!section)
            return Status::failure("Backup task #" + number + " does not exist in " + path + ".");
        section->writeBool("Enabled", !section->readBool("Enabled", false));
        return Status::success();
    });
}

Status SetTaskEnabled(const std::string& path, const std::string& number, bool on) {
    return editFile(path, [&](ProfileStore& store, Edit& edit) {
        ProfileSection* section = store.find(sectionOf(number));
        if (!section)
            return Status::failure("Backup task #" + number + " does not exist in " + path + ".");
        if (section->readBool("Enabled", false) == on && section->hasKey("Enabled"))
            edit = Edit::Unchanged;
        else
            section->writeBool("Enabled", on);
        return Status::success();
    });
}

Status WriteOptions(const std::string& path, const SchedulerOptions& options, const ConfigContext& context) {
    Status status = editFile(path, [&](ProfileStore& store, Edit&) {
        trace(context, "Trying to save scheduler options.");
        ProfileSection& section = store.section("Options");
        for (const auto& key : OptionKeys())
            if (key.flags & OptionsDialog)
                if (Status written = writeKey(section, key, options); !written)
                    return written;
        return Status::success();
    });
    if (status)
        trace(context, "Scheduler options saved.");
    return status;
}

Status WriteAppearance(const std::string& path, const Appearance& appearance, bool infoRefresh,
                       const ConfigContext& context) {
    Status status = editFile(path, [&](ProfileStore& store, Edit&) {
        trace(context, "Trying to save main window appearance.");
        ProfileSection& section = store.section("Options");
        section.writeBool("ToolBar", appearance.ToolBar);
        section.writeBool("StatusBar", appearance.StatusBar);
        section.writeInt("Height", appearance.Height);
        section.writeInt("Width", appearance.Width);
        section.writeInt("Left", appearance.Left);
        section.writeInt("Top", appearance.Top);
        section.writeBool("InfoRefresh", infoRefresh);
        return Status::success();
    });
    if (status)
        trace(context, "Main window appearance saved.");
    return status;
}
