/*
 * Formats a task's run time, backup target and backup plan as the short texts shown for it.
 */
#include "TaskText.h"

#include <cstdio>

std::string TaskTimeText(int hour, int minute) {
    char text[32];
    // Hour 0 stays 0 ("0.05 am"), and 12 stays 12 but reads pm, since only hours above 12 are
    // shifted; 13 gives 1.
    const int shown = hour > 12 ? hour - 12 : hour;
    std::snprintf(text, sizeof text, "%d.%02d %s", shown, minute, hour < 12 ? "am" : "pm");
    return text;
}

std::string TaskTargetText(const TGBAKTask& task) {
    if (task.File)
        return task.LocalFldr;
    if (task.Device)
        return task.DeviceName;
    return {};
}

std::string TaskPlanText(const TGBAKTask& task) {
    if (task.Plain)
        return "Plain set";
    if (task.Smart)
        return "Smart set";
    return {};
}
