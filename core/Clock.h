#pragma once

#include <chrono>
#include <ctime>

using TimePoint = std::chrono::system_clock::time_point;

// Source of "now" for traces, runs and the scheduler; tests install their own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// A clock that stands still until the test moves it.
class FixedClock : public Clock {
public:
    explicit FixedClock(TimePoint t) : m_now(t) {}
    TimePoint now() const override { return m_now; }
    void set(TimePoint t) { m_now = t; }
    void advance(std::chrono::system_clock::duration d) { m_now += d; }

private:
    TimePoint m_now;
};

// The process-wide clock. Defaults to the system clock.
const Clock& appClock();
// Replaces the process-wide clock (nullptr restores the system clock). The clock must outlive its use.
void setAppClock(const Clock* clock);

// Local broken-down time of a time point.
std::tm toLocal(TimePoint t);
// Time point of a local date and time (month 1-12).
TimePoint fromLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
