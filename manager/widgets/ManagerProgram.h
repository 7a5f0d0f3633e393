#pragma once

#include "TfMain.h"

#include "model/QuitSignals.h"
#include "model/SingleInstanceGuard.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class TfSplash;

struct ProgramSetup {
    ManagerSetup manager;
    // How long the splash stays up after the main window is made.
    std::chrono::milliseconds splashWait{1500};
    // How long runs still in progress at the end are given before their programs are ended.
    std::chrono::milliseconds runGrace{30'000};
};

// The manager's main program: one instance per user, the splash, the main window (hidden in the tray when the
// scheduler starts with it), then the event loop until the main window closes: by its own commands, or by
// SIGTERM, SIGHUP or SIGINT, which shut it down the same way but stop the runs in progress without a grace.
class ManagerProgram {
public:
    explicit ManagerProgram(ProgramSetup setup = {});
    ~ManagerProgram();

    // Everything before the event loop. False when another manager is running (the user has been told).
    bool start();
    // start(), the event loop, and the end of the runs still in progress. The program's exit code. The quitting
    // signals are handled from here on.
    int run();
    TfMain* window() const { return m_main.get(); }

private:
    void endBySignal();

    ProgramSetup m_setup;
    SingleInstanceGuard m_instanceGuard;
    QPointer<TfSplash> m_splash;
    std::unique_ptr<TfMain> m_main;
    std::unique_ptr<QuitSignals> m_signals;
    bool m_signalled = false;
};
