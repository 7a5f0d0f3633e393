#pragma once

#include <QIcon>
#include <QIdentityProxyModel>

// Gives the "#" column of the task list its picture: enabled or disabled.
class TaskIconProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit TaskIconProxy(QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QIcon m_enabled;
    QIcon m_disabled;
};
