#include "ConfigController.h"

#include "core/Clock.h"
#include "core/ConfigWriter.h"
#include "core/RunStatusFile.h"
#include "core/Trace.h"
#include "scheduler/TaskStatus.h"

#include <sys/stat.h>

#include <tuple>

ConfigController::ConfigController(std::string path, std::string statusPath, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_statusPath(std::move(statusPath)) {}

const TGBAKTask* ConfigController::findTask(const std::string& number) const {
    for (const TaskEntry& entry : *m_tasks) {
        if (entry.number == number)
            return &entry.task;
    }
    return nullptr;
}

bool ConfigController::readOptions(const ScreenSize& screen, bool& created) {
    struct stat info {};
    created = ::stat(m_path.c_str(), &info) != 0;
    return report(ReadSchedulerOptions(m_path, screen, m_options, m_appearance));
}

bool ConfigController::readTasks(bool silent) {
    TaskList tasks;
    const bool loaded = ReadScheduledTasks(m_path, context(), silent, tasks, notice());
    replaceTasks(std::move(tasks));
    return loaded;
}

bool ConfigController::writeTask(const std::string& number, const TGBAKTask& task) {
    return report(WriteTask(m_path, number, task, context()));
}

bool ConfigController::writeNewTask(const TGBAKTask& task, int32_t& number) {
    if (!report(WriteNewTask(m_path, task, context(), number)))
        return false;
    countFrom(number, true);
    return true;
}

bool ConfigController::deleteTask(const std::string& number) {
    TaskList tasks;
    if (!report(DeleteTask(m_path, number, context(), tasks, notice())))
        return false;
    replaceTasks(std::move(tasks));
    return true;
}

bool ConfigController::copyTask(const std::string& number, int32_t& newNumber) {
    TaskList tasks;
    if (!report(CopyTask(m_path, number, context(), tasks, notice(), newNumber)))
        return false;
    countFrom(newNumber, true);
    replaceTasks(std::move(tasks));
    return true;
}

void ConfigController::countFrom(int32_t number, bool isNew) {
    // A new task never ran: a last run or a missed run shown for it would be another task's. Its due times count
    // from now, as those of a task enabled now. The task itself is saved already, so a failure here is only traced.
    if (m_statusPath.empty())
        return;
    if (Status noted = RunStatusFile(m_statusPath).countFrom(number, appClock().now(), isNew); !noted)
        std::ignore = WriteTrace(m_options.Trace, "Can't note the start of task #" + std::to_string(number) +
                                                      " in the run status. " + noted.error());
}

void ConfigController::countUnknownTasks() {
    // A task that neither ran nor was created, copied or enabled here (a hand-written or older file) counts from
    // the moment the manager first sees it enabled.
    if (m_statusPath.empty())
        return;
    NoteTasksFirstSeen(*m_tasks, m_statusPath, m_options.Trace);
}

bool ConfigController::toggleTask(const std::string& number) {
    TaskList tasks;
    if (!report(ToggleTask(m_path, number, context(), tasks, notice())))
        return false;
    // Enabled now: a due minute while it was off is no missed backup.
    const std::optional<int32_t> value = ParseTaskNumber(number);
    for (const TaskEntry& entry : tasks) {
        if (value && entry.number == number && entry.task.Enabled)
            countFrom(*value, false);
    }
    replaceTasks(std::move(tasks));
    return true;
}

bool ConfigController::saveAppearance(const Appearance& appearance) {
    m_appearance = appearance;
    return report(WriteAppearance(m_path, appearance, m_options.InfoRefresh, context()));
}

bool ConfigController::saveOptions(const SchedulerOptions& options) {
    // The new options' trace already applies to their own save.
    if (!report(WriteOptions(m_path, options, ConfigContext{{options.Trace}, m_isc})))
        return false;
    m_options = options;
    return true;
}

EmptyListNotice ConfigController::notice() {
    return [this](const std::string& message) { emit information(QString::fromStdString(message)); };
}

bool ConfigController::report(const Status& status) {
    if (!status)
        emit failed(QString::fromStdString(status.error()));
    return status.ok();
}

void ConfigController::replaceTasks(TaskList tasks) {
    m_tasks = std::make_shared<const TaskList>(std::move(tasks));
    countUnknownTasks();
    emit tasksChanged();
}
