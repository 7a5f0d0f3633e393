#pragma once

#include "RunContext.h"

#include <string>

// Mails a log file of the run through the task's SMTP server in the form of the EmailMode option:
// HTML text (0), the log attached (1) or the log attached as a zip archive (2). subjectTag is empty for
// the run log and " ERROR" for the error log. A failed send is traced and recorded as an error of the
// run; the run goes on either way.
void MailLog(RunContext& ctx, const std::string& logPath, const std::string& subjectTag);
