#include "Clock.h"

#include <atomic>

namespace {
const SystemClock g_systemClock;
std::atomic<const Clock*> g_clock{&g_systemClock};
} // namespace

const Clock& appClock() {
    return *g_clock.load();
}

void setAppClock(const Clock* clock) {
    g_clock.store(clock ? clock : &g_systemClock);
}

std::tm toLocal(TimePoint t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm result{};
    localtime_r(&tt, &result);
    return result;
}

TimePoint fromLocal(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}
