#pragma once

#include "TaskStatus.h"
#include "core/RunStatusFile.h"

#include <chrono>
#include <string>

// A JSON string (RFC 8259) of text. Paths carried over from other systems may hold bytes that are not UTF-8
// (Latin-1 or a Windows code page): each such byte is written as the Latin-1 character of the same value
// ("\u00e9" for 0xE9), so the output stays valid UTF-8 for every JSON parser and the byte can still be told.
std::string JsonString(const std::string& text);

// "83.250"
std::string DecimalSeconds(std::chrono::milliseconds d);

// One task's object as "/status json" lists it and the task's webhook receives it: number, enabled, next run,
// missed, the last run (null when none) and the last restore (restore, null when none).
std::string TaskStatusJson(const TaskStatus& task, const RestoreStatusRecord* restore);
