/*
 * Wraps the runner so run ends reach Qt slots: its callback copies the outcome into plain values
 * and queues runFinished onto this object's thread.
 */
#include "RunController.h"

#include <QMetaObject>

RunController::RunController(QObject* parent)
    : QObject(parent), m_runner([this](int taskNumber, const RunOutcome& outcome) {
          QStringList errors;
          for (const std::string& line : outcome.errors)
              errors << QString::fromStdString(line);
          const bool refused = outcome.refused;
          QMetaObject::invokeMethod(
              this, [this, taskNumber, refused, errors] { emit runFinished(taskNumber, refused, errors); },
              Qt::QueuedConnection);
      }) {}

RunController::~RunController() = default;

bool RunController::start(bool scheduled, int taskNumber, const TGBAKTask& task, const SchedulerOptions& options,
                          std::shared_ptr<const TaskList> configured) {
    return m_runner.start(scheduled, taskNumber, task, options, std::move(configured));
}

void RunController::finish(std::chrono::milliseconds grace) {
    if (m_runner.waitFor(grace))
        return;
    // Only when runs remain after the grace are their programs ended.
    m_runner.stopAll();
    // The result of the second wait is ignored: finish returns after it even when runs are left.
    std::ignore = m_runner.waitFor(std::chrono::seconds(30));
}
