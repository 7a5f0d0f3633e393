// The manager's costs: time from process start to the main window shown (without the splash's wait), the
// rebuild of a list of 1,000 tasks, and, with the in-process scheduler running, the resident memory and the CPU
// time of an idle window, extrapolated to one hour.
// Usage: manager_bench [idle seconds]   (bench/manager.sh runs it under Xvfb)
// Goals: shown < 300 ms, refresh < 50 ms, < 60 MB resident, < 0.2 s CPU per idle hour.
#include "widgets/ManagerProgram.h"

#include "core/ProgramFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Milliseconds since the process was started, from /proc (start time in clock ticks after boot).
double sinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long start = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            start = std::stoull(field);
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    return (uptime - double(start) / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void writeConfig(const std::string& folder) {
    std::ofstream config(folder + "/QUORMAN.CFG");
    config << "[Options]\nStartup=0\nMode=0\nGBAKFldr=/usr/bin\n";
    const int hour = (std::time(nullptr) / 3600 + 12) % 24; // none due during the measurement
    for (int n = 1; n <= 1000; ++n)
        config << "[Task" << n << "]\nDatabase=/srv/firebird/db" << n << ".fdb\nFile=1\nLocalFldr=/srv/backup\n"
               << "Plain=1\nPreserved=3\nTime=" << hour << "\nMinute=" << n % 60 << "\nLogFile=1\nLogFileName=/srv/"
               << n << ".log\nEnabled=1\n";
}

} // namespace

int main(int argc, char* argv[]) {
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
    char folderTemplate[] = "/tmp/quorman-bench-XXXXXX";
    const std::string folder = mkdtemp(folderTemplate);
    setProgramFolder(folder);
    writeConfig(folder);
    // The single-instance lock in the measurement's own folder, away from a manager the user may be running.
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);

    QApplication app(argc, argv);
    ProgramSetup setup;
    setup.splashWait = std::chrono::milliseconds(0);
    auto program = std::make_unique<ManagerProgram>(setup);
    if (!program->start())
        return 1;
    TfMain* window = program->window();
    // Shown means painted on the screen: the first expose has been handled.
    QElapsedTimer exposeWait;
    exposeWait.start();
    while (!window->windowHandle() || !window->windowHandle()->isExposed()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (exposeWait.elapsed() > 30'000)
            return 1;
    }
    const double shown = sinceProcessStart();
    std::printf("main window shown after process start: %.0f ms (goal < 300 ms; 1,000 tasks, no splash wait)\n", shown);

    constexpr int Rounds = 20;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Rounds; ++i)
        window->refreshTaskList(0);
    std::printf("RefreshTaskList of 1,000 tasks: %.1f ms (goal < 50 ms; mean of %d)\n",
                double(timer.nsecsElapsed()) / 1e6 / Rounds, Rounds);

    window->switchScheduler(false, false, false);
    QEventLoop settle;
    QTimer::singleShot(2000, &settle, &QEventLoop::quit);
    settle.exec();
    const double cpuBefore = cpuSeconds();
    QEventLoop idle;
    QTimer::singleShot(idleSeconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("idle resident memory: %.1f MB (goal < 60 MB)\n", double(residentKb()) / 1024.0);
    std::printf("idle CPU: %.3f s over %d s, %.3f s per hour (goal < 0.2 s), scheduler running: %s\n", cpu, idleSeconds,
                cpu * 3600.0 / idleSeconds, window->windowTitle().contains("[Running]") ? "yes" : "no");
    window->shutDown();
    program.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
