#pragma once

#include "Task.h"

#include <string>

// The texts a task shows in the manager's list and in quorsvc /task list.

// "0.05 am", "12.00 pm", "11.59 pm": the hour on the 12-hour scale without a leading zero, ".", two minute digits.
std::string TaskTimeText(int hour, int minute);
// LocalFldr for a file target, else DeviceName for a device target, else nothing.
std::string TaskTargetText(const TGBAKTask& task);
// "Plain set", else "Smart set", else nothing.
std::string TaskPlanText(const TGBAKTask& task);
