#pragma once

#include "core/SchedulerOptions.h"

#include <QString>

class QWidget;

// True when gbak lies in GBAKFldr. Otherwise the options are shown with what is missing and false is returned
// (the action that asked waits for the user to start it again); with no folder at all the user is also told
// "Incomplete scheduler options.".
bool CheckSchedulerOptions(QWidget* parent, SchedulerOptions& options, const QString& configPath);

// Stands in for the scheduler options dialog: shows the options that matter to the scheduler, what is missing,
// and where they are set.
void ShowOptionsPlaceholder(QWidget* parent, const SchedulerOptions& options, const QString& configPath);
