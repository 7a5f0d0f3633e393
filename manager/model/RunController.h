#pragma once

#include "engine/run/Runner.h"

#include <QObject>
#include <QStringList>

// Starts backup runs for the manager and reports their end on the user-interface thread.
class RunController : public QObject {
    Q_OBJECT
public:
    explicit RunController(QObject* parent = nullptr);
    ~RunController() override;

    bool start(bool scheduled, int taskNumber, const TGBAKTask& task, const SchedulerOptions& options,
               std::shared_ptr<const TaskList> configured);
    // Gives the runs in progress the time to end, then ends their programs and waits for their cleanup.
    void finish(std::chrono::milliseconds grace);
    size_t active() const { return m_runner.active(); }

signals:
    void runFinished(int taskNumber, bool refused, const QStringList& errors);

private:
    Runner m_runner;
};
