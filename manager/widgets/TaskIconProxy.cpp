/*
 * Wraps the task model without changing its rows or columns, and answers some decoration and
 * foreground requests itself. The number column gets the enabled or disabled icon according to
 * EnabledRole. The last-run column gets a coloured mark and, for a missed run, red text according
 * to RunStateRole. The icons are built once in the constructor, and every other request goes to
 * the source unchanged.
 */
#include "TaskIconProxy.h"

#include "model/TaskListModel.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>

namespace {

const QColor Green(0x2e, 0x7d, 0x32);
const QColor Red(0xc6, 0x28, 0x28);

// A round mark of that colour, drawn for the sizes a list asks for.
QIcon mark(const QColor& colour) {
    QIcon icon;
    // Each size gets its own pixmap, so the list never scales one. The disc fills the middle half:
    // for size 16 the margin is 4 and the circle is 8 by 8 at (4,4).
    for (int size : {12, 16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const qreal margin = size / 4.0;
        painter.drawEllipse(QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

TaskIconProxy::TaskIconProxy(QObject* parent)
    : QIdentityProxyModel(parent), m_enabled(QStringLiteral(":/icons/task-enabled.svg")),
      m_disabled(QStringLiteral(":/icons/task-disabled.svg")), m_runOk(mark(Green)), m_runFailed(mark(Red)) {}

QVariant TaskIconProxy::data(const QModelIndex& index, int role) const {
    if (role == Qt::DecorationRole && index.column() == TaskListModel::Number)
        return QIdentityProxyModel::data(index, TaskListModel::EnabledRole).toBool() ? m_enabled : m_disabled;
    // Both roles of the last-run column read the same state. A missed run gets red text and, like
    // a failed run, the red mark. Any other state gets neither.
    if (index.column() == TaskListModel::LastRun && (role == Qt::DecorationRole || role == Qt::ForegroundRole)) {
        const int state = QIdentityProxyModel::data(index, TaskListModel::RunStateRole).toInt();
        if (role == Qt::ForegroundRole)
            return state == TaskListModel::RunMissed ? QVariant(Red) : QVariant();
        if (state == TaskListModel::RunOk)
            return m_runOk;
        if (state == TaskListModel::RunFailed || state == TaskListModel::RunMissed)
            return m_runFailed;
        return {};
    }
    return QIdentityProxyModel::data(index, role);
}
