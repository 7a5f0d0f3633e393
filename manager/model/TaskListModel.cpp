#include "TaskListModel.h"

#include "ConfigController.h"
#include "TaskText.h"

#include "scheduler/SchedulingPass.h"

#include <algorithm>

namespace {

const char* const ColumnCaptions[] = {"#", "Source", "Target", "Time", "Backup plan", "Logging", "E-mail"};

std::string cellText(const TaskEntry& entry, int column) {
    const TGBAKTask& task = entry.task;
    switch (column) {
    case TaskListModel::Number:
        return entry.number;
    case TaskListModel::Source:
        return task.Database;
    case TaskListModel::Target:
        return TaskTargetText(task);
    case TaskListModel::Time:
        return TaskTimeText(task.Time, task.Minute);
    case TaskListModel::Plan:
        return TaskPlanText(task);
    case TaskListModel::Logging:
        return task.LogFile ? task.LogFileName : std::string();
    case TaskListModel::EMail:
        return task.EMail ? task.Address : std::string();
    }
    return {};
}

} // namespace

TaskListModel::TaskListModel(const ConfigController& config, QObject* parent)
    : QAbstractTableModel(parent), m_config(config) {
    reload();
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TaskListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const TaskEntry& row = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(cellText(row, index.column()));
    case EnabledRole:
        return row.task.Enabled;
    case NumberRole:
        return QString::fromStdString(row.number);
    default:
        return {};
    }
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QString::fromLatin1(ColumnCaptions[section]);
}

void TaskListModel::reload() {
    beginResetModel();
    m_tasks = m_config.tasks();
    m_rows.clear();
    for (const TaskEntry& entry : *m_tasks)
        m_rows.push_back(&entry);
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const TaskEntry* a, const TaskEntry* b) { return a->number < b->number; });
    endResetModel();
}

int TaskListModel::rowOfNumber(int number) const {
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (ParseTaskNumber(m_rows[row]->number) == number)
            return static_cast<int>(row);
    }
    return -1;
}
