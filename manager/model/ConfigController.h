#pragma once

#include "core/Config.h"
#include "core/SchedulerOptions.h"
#include "core/Task.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

// The manager's view of the configuration file: the options, the window appearance and the task list, and the
// task commands' writes. Every write goes through the core's writer; a refusal is reported through failed()
// and leaves the list as it was. Information the user must see ("Backup tasks list empty.") comes through
// information(). The task list is replaced, never changed in place, so a scheduling pass that holds the list
// it began with keeps valid records.
class ConfigController : public QObject {
    Q_OBJECT
public:
    // statusPath: the run status file; a task created under a number drops the record a deleted task of that
    // number left there, and a task created, copied or enabled notes there when its due times start to count
    // (no missed backup before it). Empty: no status file is kept.
    explicit ConfigController(std::string path, std::string statusPath = {}, QObject* parent = nullptr);

    const std::string& path() const { return m_path; }
    SchedulerOptions& options() { return m_options; }
    // ISC_USER and ISC_PASSWORD as the program found them at start.
    const IscCredentials& isc() const { return m_isc; }
    const SchedulerOptions& options() const { return m_options; }
    const Appearance& appearance() const { return m_appearance; }
    std::shared_ptr<const TaskList> tasks() const { return m_tasks; }
    // The loaded task whose number text is number, or nothing.
    const TGBAKTask* findTask(const std::string& number) const;
    // What loading, writing and scheduling tasks needs: the trace option and the environment credentials read
    // when the window is made.
    ConfigContext context() const { return {{m_options.Trace}, m_isc}; }

    // Reads [Options] and the appearance; creates the file with its defaults when it is missing (created is
    // then true and the appearance holds the defaults). A failure is reported and the defaults stay in use.
    bool readOptions(const ScreenSize& screen, bool& created);
    // Rebuilds the task list from the file; a load that is not silent reports an empty list and returns false.
    bool readTasks(bool silent);

    // The properties dialog's save: the whole section of the task, or a new task numbered at this moment. The
    // caller reloads the list.
    bool writeTask(const std::string& number, const TGBAKTask& task);
    bool writeNewTask(const TGBAKTask& task, int32_t& number);
    bool deleteTask(const std::string& number);
    bool copyTask(const std::string& number, int32_t& newNumber);
    bool toggleTask(const std::string& number);
    bool saveAppearance(const Appearance& appearance);
    // Writes the options dialog's keys of options; the options in use become options only when the file took them.
    bool saveOptions(const SchedulerOptions& options);

signals:
    void tasksChanged();
    void information(const QString& text);
    void failed(const QString& text);

private:
    EmptyListNotice notice();
    bool report(const Status& status);
    void replaceTasks(TaskList tasks);
    // Notes in the run status that the task's due times count from now; isNew drops an earlier task's last run.
    void countFrom(int32_t number, bool isNew);
    void countUnknownTasks();

    std::string m_path;
    std::string m_statusPath;

    SchedulerOptions m_options;
    IscCredentials m_isc = ReadIscEnvironment();
    Appearance m_appearance;
    std::shared_ptr<const TaskList> m_tasks = std::make_shared<const TaskList>();
};
