#pragma once

#include "Clock.h"
#include "platform/Status.h"

#include <string>

// What a traced operation needs from the program that owns it: whether its trace option is on.
struct TraceContext {
    bool trace = false;
};

// Date and time as the logs show them: the locale's short date, a blank and its long time;
// the date alone when the time is exactly midnight (00:00:00).
std::string FormatDateTime(TimePoint t);

// Appends one line "<date time> -> <message>" to "Trace.log" beside the program when on is true.
// Lines of the program's threads never interleave (one lock per program), and an advisory file lock
// keeps the lines of the manager and the service apart. A failed write is returned, never thrown:
// callers trace and go on.
Status WriteTrace(bool on, const std::string& message);
