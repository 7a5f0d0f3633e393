#include "TaskIconProxy.h"

#include "model/TaskListModel.h"

TaskIconProxy::TaskIconProxy(QObject* parent)
    : QIdentityProxyModel(parent), m_enabled(QStringLiteral(":/icons/task-enabled.svg")),
      m_disabled(QStringLiteral(":/icons/task-disabled.svg")) {}

QVariant TaskIconProxy::data(const QModelIndex& index, int role) const {
    if (role == Qt::DecorationRole && index.column() == TaskListModel::Number)
        return QIdentityProxyModel::data(index, TaskListModel::EnabledRole).toBool() ? m_enabled : m_disabled;
    return QIdentityProxyModel::data(index, role);
}
