/*
 * Shows the controller's task list as a table: reload takes the shared list, points one row at
 * each entry, sorts the rows by number text and blanks a status vector kept in the same order,
 * then refreshStatus fills the statuses from the status file. data builds each cell's text from
 * the task and from its row's status, and answers the custom roles the widgets turn into pictures.
 * Rows are raw pointers into the list that m_tasks keeps alive, so they stay valid only until the
 * next reload.
 */
#include "TaskListModel.h"

#include "ConfigController.h"
#include "core/TaskText.h"

#include "scheduler/SchedulingPass.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace {

// Indexed by Column: the nine captions must stay in the enum's order, and headerData checks
// section against ColumnCount before reading.
const char* const ColumnCaptions[] = {"#",       "Source", "Target",   "Time",    "Backup plan",
                                      "Logging", "E-mail", "Last run", "Next run"};

// The locale's date form, then a 24-hour time.
std::string shortTime(TimePoint t) {
    const std::tm local = toLocal(t);
    char text[32];
    std::strftime(text, sizeof text, "%x %H:%M", &local);
    return text;
}

// "12.3 s", "4 min 5 s", "1 h 2 min"
std::string durationText(std::chrono::milliseconds d) {
    // Seconds are truncated, and so is the tenth: 12345 ms gives 12 s, then 345 / 100 = 3, so
    // "12.3 s"; 245000 ms gives "4 min 5 s"; 3720000 ms gives "1 h 2 min".
    const long long seconds = d.count() / 1000;
    if (seconds < 60)
        return std::to_string(d.count() / 1000) + "." + std::to_string(d.count() % 1000 / 100) + " s";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
}

std::string lastRunText(const TaskStatus& status) {
    // A missed run outranks a recorded last run; the due time is added only when it is known.
    if (status.missed)
        return "Missed" + (status.missedDue ? " (" + shortTime(*status.missedDue) + ")" : std::string());
    if (!status.lastRun)
        return {};
    const RunStatusRecord& run = *status.lastRun;
    return shortTime(run.started) + " " + std::string(RunResultText(run.result)) + " (" + durationText(run.duration) +
           ")";
}

// Covers the seven task columns; the last and next run come from the status in data, and any other
// column gets an empty text.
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

TaskListModel::TaskListModel(const ConfigController& config, std::string statusPath, QObject* parent)
    : QAbstractTableModel(parent), m_config(config), m_statusPath(std::move(statusPath)) {
    // Rows and statuses exist before any view asks for them.
    reload();
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TaskListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    // entry and status index without checks, so an invalid or out-of-range index is turned away
    // here first.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const TaskEntry& row = entry(index.row());
    const TaskStatus& runs = status(index.row());
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == LastRun)
            return QString::fromStdString(lastRunText(runs));
        if (index.column() == NextRun)
            return runs.nextRun ? QString::fromStdString(shortTime(*runs.nextRun)) : QString();
        return QString::fromStdString(cellText(row, index.column()));
    case Qt::ToolTipRole:
        if (index.column() == LastRun && runs.lastRun && !runs.lastRun->firstError.empty())
            return QString::fromStdString(runs.lastRun->firstError);
        return {};
    case RunStateRole:
        if (index.column() != LastRun)
            return {};
        // Missed wins over failed, failed over a recorded run, and a task with none of these shows
        // NoRun.
        return runs.missed ? RunMissed : runs.failed ? RunFailed : runs.lastRun ? RunOk : NoRun;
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
    // Replacing the list frees the entries the old rows point to, so this happens only inside the
    // reset.
    m_tasks = m_config.tasks();
    m_rows.clear();
    for (const TaskEntry& entry : *m_tasks)
        m_rows.push_back(&entry);
    // Compared as strings, so "10" sorts before "2"; stable, so tasks with equal numbers keep
    // their list order.
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const TaskEntry* a, const TaskEntry* b) { return a->number < b->number; });
    m_status.assign(m_rows.size(), TaskStatus{});
    endResetModel();
    // Called after the reset ends, so the dataChanged it may emit refers to the new rows.
    refreshStatus(appClock().now());
}

void TaskListModel::refreshStatus(TimePoint now) {
    // Evaluated in the list's own order (no copy of the tasks), then put in the rows' order.
    const RunStatusFile file(m_statusPath);
    std::vector<TaskStatus> byEntry = EvaluateTasks(*m_tasks, file.readAll(), file.readSince(), now, m_dueTimes);
    // Only rows whose status changed are announced: most minutes none has, and the view repaints nothing.
    std::optional<size_t> first;
    size_t last = 0;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        // byEntry is in list order: the pointer's distance from the list's start gives the task's
        // index.
        TaskStatus& status = byEntry[static_cast<size_t>(m_rows[row] - m_tasks->data())];
        if (status == m_status[row])
            continue;
        m_status[row] = std::move(status);
        // first keeps the earliest changed row and last the latest; the rows between them are
        // announced too, changed or not.
        first = first.value_or(row);
        last = row;
    }
    if (first)
        emit dataChanged(index(static_cast<int>(*first), LastRun), index(static_cast<int>(last), NextRun));
}

int TaskListModel::rowOfNumber(int number) const {
    // A linear scan that returns the first row, in sorted order, whose number text parses to
    // number.
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (ParseTaskNumber(m_rows[row]->number) == number)
            return static_cast<int>(row);
    }
    return -1;
}
