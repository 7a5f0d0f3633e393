#include "Task.h"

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
