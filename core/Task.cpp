/*
 * ParseTaskNumber accepts only the one canonical text of each number. The day helpers map tm_wday
 * values onto the task's day flags.
 */
#include "Task.h"

#include <charconv>

std::optional<int32_t> ParseTaskNumber(std::string_view text) {
    // Rejects "07", "+7", "-7" and " 7" before from_chars runs, since from_chars would accept the
    // minus; "0" passes.
    if (text.empty() || (text.size() > 1 && text.front() == '0') || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // "2147483648" overflows and fails, and "12x" leaves text unread, so it fails too.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool TGBAKTask::dayFlag(int weekday) const {
    switch (weekday) {
    case 0:
        return Sunday;
    case 1:
        return Monday;
    case 2:
        return Tuesday;
    case 3:
        return Wednesday;
    case 4:
        return Thursday;
    case 5:
        return Friday;
    case 6:
        return Saturday;
    default:
        return false;
    }
}

bool TGBAKTask::scheduledOn(int weekday) const {
    return !File || dayFlag(weekday);
}
