#include "SchedulerTimer.h"

#include "core/Clock.h"
#include "scheduler/MinuteLoop.h"

#include <tuple>

SchedulerTimer::SchedulerTimer(Pass pass, QObject* parent) : QObject(parent), m_pass(std::move(pass)), m_timer(this) {
    m_timer.setObjectName(QStringLiteral("tmrGBAK"));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(60'000);
    connect(&m_timer, &QTimer::timeout, this, &SchedulerTimer::tick);
}

void SchedulerTimer::start(const TraceContext& context) {
    m_tracker.emplace(context);
    // The minute the scheduler starts in counts as passed: a task due in it waits for its next day.
    std::ignore = m_tracker->due(appClock().now());
    arm();
}

void SchedulerTimer::stop() {
    m_timer.stop();
    m_tracker.reset();
}

void SchedulerTimer::tick() {
    if (!m_tracker)
        return;
    // A timer that fires early finds no minute due and is armed again for the rest of the minute.
    for (int64_t minute : m_tracker->due(appClock().now())) {
        m_pass(LocalHourOf(minute), LocalMinuteOfHour(minute));
        if (!m_tracker)
            return;
    }
    arm();
}

void SchedulerTimer::arm() {
    const auto wait = MinuteTracker::untilNextMinute(appClock().now());
    m_timer.start(static_cast<int>(wait.count()));
}
