#pragma once

#include "core/Clock.h"
#include "core/Task.h"
#include "scheduler/TaskStatus.h"

#include <QAbstractTableModel>

#include <memory>
#include <vector>

class ConfigController;

// The task list as the main window shows it: one row per task, ordered by the number text compared as bytes
// (task 10 comes before task 2), seven columns, then the last and the next run from the status file. The image
// of a row is given as EnabledRole and the state of the last run as RunStateRole; the widgets turn them into
// pictures.
class TaskListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Number, Source, Target, Time, Plan, Logging, EMail, LastRun, NextRun, ColumnCount };
    enum Role { EnabledRole = Qt::UserRole + 1, NumberRole, RunStateRole };
    // RunStateRole of the "Last run" column.
    enum RunState { NoRun, RunOk, RunFailed, RunMissed };

    // statusPath: the run status file ("QUORVEL.STATUS" beside the program).
    TaskListModel(const ConfigController& config, std::string statusPath, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Rebuilds the rows from the controller's current list.
    void reload();
    // Reads the status file again and works out the last and next runs at now (after a run and each minute).
    void refreshStatus(TimePoint now);
    // The status of the task of a row (its last run, next run, missed, failed).
    const TaskStatus& status(int row) const { return m_status[static_cast<size_t>(row)]; }
    // The row of the task whose number text converts to number, or -1.
    int rowOfNumber(int number) const;
    const TaskEntry& entry(int row) const { return *m_rows[static_cast<size_t>(row)]; }

private:
    const ConfigController& m_config;
    std::shared_ptr<const TaskList> m_tasks;
    DueTimeCalculator m_dueTimes; // due times kept across the minute's refreshes
    std::vector<const TaskEntry*> m_rows;
    std::vector<TaskStatus> m_status; // in row order
    std::string m_statusPath;
};
