#pragma once

#include "core/SchedulerOptions.h"

#include <functional>

class QWidget;

// True when gbak lies in GBAKFldr. Otherwise the options dialog is opened (openOptions) and false is returned,
// also when the dialog completed the options: the action that asked waits for the user to start it again. With
// no folder at all after the dialog the user is also told "Incomplete scheduler options.".
bool CheckSchedulerOptions(QWidget* parent, const SchedulerOptions& options, const std::function<void()>& openOptions);
