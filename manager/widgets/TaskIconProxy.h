#pragma once

#include <QIcon>
#include <QIdentityProxyModel>

// Gives the task list its pictures: enabled or disabled in the "#" column, a green or red mark for the last run
// (and the text "Missed" in red).
class TaskIconProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit TaskIconProxy(QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QIcon m_enabled;
    QIcon m_disabled;
    QIcon m_runOk;
    QIcon m_runFailed;
};
