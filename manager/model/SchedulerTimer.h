#pragma once

#include "scheduler/MinuteTracker.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

// The manager's in-process scheduler: the timer tmrGBAK, fired at each local minute boundary, hands every minute
// due since the last pass to the pass, so no minute is missed or passed twice whatever the timer's drift.
class SchedulerTimer : public QObject {
    Q_OBJECT
public:
    using Pass = std::function<void(int hour, int minute)>;

    SchedulerTimer(Pass pass, QObject* parent);

    void start(const TraceContext& context = {});
    void stop();
    bool active() const { return m_tracker.has_value(); }
    QTimer& timer() { return m_timer; }

private:
    void tick();
    void arm();

    Pass m_pass;
    QTimer m_timer;
    std::optional<MinuteTracker> m_tracker;
};
