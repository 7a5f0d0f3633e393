#pragma once

#include <chrono>
#include <ctime>

using TimePoint = std::chrono::system_clock::time_point;

// Source of "now" for traces, runs and the scheduler; tests install their own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // What the system clock shows when this clock shows t: where a wait for t sets a timer on the system clock.
    // A clock that a test moves by hand has no such time and answers t; its waits are the test's own.
    virtual TimePoint systemTimeAt(TimePoint t) const { return t; }
};

class SystemClock : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// The system clock moved by a constant: it runs with the system clock, offset ahead of it (behind when negative).
class OffsetClock : public Clock {
public:
    explicit OffsetClock(std::chrono::system_clock::duration offset) : m_offset(offset) {}
    TimePoint now() const override { return std::chrono::system_clock::now() + m_offset; }
    TimePoint systemTimeAt(TimePoint t) const override { return t - m_offset; }

private:
    std::chrono::system_clock::duration m_offset;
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
