#pragma once

#include "core/Task.h"

#include <QAbstractTableModel>

#include <memory>
#include <vector>

class ConfigController;

// The task list as the main window shows it: one row per task, ordered by the number text compared as bytes
// (task 10 comes before task 2), seven columns. The image of a row is given as EnabledRole; the widgets turn
// it into a picture.
class TaskListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Number, Source, Target, Time, Plan, Logging, EMail, ColumnCount };
    enum Role { EnabledRole = Qt::UserRole + 1, NumberRole };

    explicit TaskListModel(const ConfigController& config, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Rebuilds the rows from the controller's current list.
    void reload();
    // The row of the task whose number text converts to number, or -1.
    int rowOfNumber(int number) const;
    const TaskEntry& entry(int row) const { return *m_rows[static_cast<size_t>(row)]; }

private:
    const ConfigController& m_config;
    std::shared_ptr<const TaskList> m_tasks;
    std::vector<const TaskEntry*> m_rows;
};
