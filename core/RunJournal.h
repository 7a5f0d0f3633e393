#pragma once

#include <string>

// Where the steps of one backup run write their trace lines and record their errors. The run's context is one;
// the steps that live below the run (placing a backup, naming its temporary file) see only this.
class RunJournal {
public:
    // Writes a trace line when tracing is on; a failed trace write never ends the run.
    virtual void Trace(const std::string& message) const = 0;
    // Records a failed step as one time-stamped error line of the run.
    virtual void AddRunError(const std::string& message) = 0;

protected:
    RunJournal() = default;
    RunJournal(const RunJournal&) = default;
    ~RunJournal() = default;
};
