// The manager as a program of its own, on the offscreen platform: the signals that end a program from outside (a
// kill, the end of the session, its terminal going away) end it as its Shutdown command does, and the backup it
// was making is stopped and cleaned up.
#include "ChildProgram.h"
#include "TempDir.h"

#include "core/RunStatusFile.h"

#include <QLockFile>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The scheduler passes each minute as it begins on the system clock, and takes the minute it starts in as passed:
// the task is due in the next minute that begins at least this long after the manager's start.
constexpr long LeadSeconds = 10;

// Whether a process of the group still runs. An orphan that has ended stays a zombie until the system's first
// process reaps it, which in some containers never happens: a zombie does not count.
bool groupRuns(pid_t group) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = readFile(entry.path().string() + "/stat");
        const size_t end = stat.rfind(')'); // the command in parentheses may hold anything
        if (end == std::string::npos)
            continue;
        char state = 0;
        long parent = 0, processGroup = 0;
        if (std::sscanf(stat.c_str() + end + 1, " %c %ld %ld", &state, &parent, &processGroup) == 3 &&
            processGroup == group && state != 'Z')
            return true;
    }
    return false;
}

// A program folder with a copy of the manager, a slow stand-in gbak, a previous backup in the only slot of task 1,
// and the manager started on it with its scheduler (in UTC), the task due in the first minute it passes.
struct Manager {
    Manager() {
        fs::create_directories(dir.file("gbak"));
        fs::create_directories(dir.file("backup"));
        fs::create_directories(dir.file("runtime"));
        fs::permissions(dir.file("runtime"), fs::perms::owner_all);
        fs::copy_file(QUORMAN_PATH, dir.file("quorman"));
        fs::copy_file(GUI_TEST_DATA "/slow-stand-in-gbak", dir.file("gbak/gbak"));
        writeFile(slot(), "previous backup\n");

        const long now = static_cast<long>(std::time(nullptr));
        long due = (now / 60 + 1) * 60;
        if (due - now < LeadSeconds)
            due += 60;
        std::string days;
        for (const char* day : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"})
            days += std::string(day) + "=1\n";
        writeFile(dir.file("QUORMAN.CFG"),
                  "[Options]\nStartup=0\nMode=1\nTrace=1\nGBAKFldr=" + dir.file("gbak") +
                      "\n[Task1]\nDatabase=/db/sales.fdb\nFile=1\nLocalFldr=" + dir.file("backup") +
                      "\nPlain=1\nPreserved=1\n" + days + "Time=" + std::to_string(due / 3600 % 24) +
                      "\nMinute=" + std::to_string(due / 60 % 60) + "\nEnabled=1\n");
        program = std::make_unique<ChildProgram>(
            std::vector<std::string>{dir.file("quorman")},
            EnvironmentWith({"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir.file("runtime"), "TZ=UTC"}),
            dir.file("quorman.out"));
    }
    std::string slot() const { return dir.file("backup/sales_1.001"); }
    std::string output() const { return readFile(dir.file("quorman.out")) + readFile(dir.file("Trace.log")); }

    TempDir dir;
    std::unique_ptr<ChildProgram> program;
};

} // namespace

class ProgramSignalTest : public QObject {
    Q_OBJECT
private slots:
    void signalShutsDownAndStopsTheBackup();
    void signalEndsTheAlreadyActiveBox();
};

void ProgramSignalTest::signalShutsDownAndStopsTheBackup() {
    // Both managers at once: they share the wait for their due minute.
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGHUP, "SIGHUP"}, {SIGTERM, "SIGTERM"}};
    Manager managers[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) {
        Manager& manager = managers[i];
        QTRY_VERIFY2_WITH_TIMEOUT(fileExists(manager.dir.file("gbak/gbak.pid")),
                                  qPrintable(QString::fromStdString(cases[i].name + ("\n" + manager.output()))),
                                  LeadSeconds * 1000 + 90'000);
        const std::vector<std::string> running = filesIn(manager.dir.file("backup"));
        QCOMPARE(running.size(), size_t(2)); // the previous backup and the new one being written
        QVERIFY(running[0].ends_with(".tmp"));
        QCOMPARE(running[1], std::string("sales_1.001"));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        Manager& manager = managers[i];
        const pid_t gbak = std::stoi(readFile(manager.dir.file("gbak/gbak.pid")));
        manager.program->signal(cases[i].signal);
        const std::optional<int> exit = manager.program->waitExit(60s);
        const QByteArray context = QByteArray(cases[i].name) + "\n" + QByteArray::fromStdString(manager.output());
        // Ended by its own shutdown: a program killed by the signal has 128 + its number.
        QVERIFY2(exit == 0, context.constData());
        QCOMPARE(filesIn(manager.dir.file("backup")), std::vector<std::string>{"sales_1.001"});
        QCOMPARE(readFile(manager.slot()), std::string("previous backup\n"));
        // The stand-in and the sleep it waits for: the whole process group is gone.
        QVERIFY2(!groupRuns(gbak), context.constData());
        const auto status = RunStatusFile(manager.dir.file("QUORVEL.STATUS")).read(1);
        QVERIFY2(status && status->result == RunResult::Stopped, context.constData());
        // What the shutdown saves: the window's place.
        QVERIFY2(readFile(manager.dir.file("QUORMAN.CFG")).find("\nLeft=") != std::string::npos, context.constData());
    }
}

// Whether the process has its own handler for the signal (the manager's quit signals are installed).
bool catches(pid_t pid, int signal) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("\nSigCgt:\t");
    return at != std::string::npos && (std::stoull(status.substr(at + 9, 16), nullptr, 16) >> (signal - 1) & 1) != 0;
}

// A second manager tells that one is active and touches nothing; SIGTERM while its box is shown ends it. Without
// a runtime folder the lock is in the user's own cache folder, where the first manager holds it.
void ProgramSignalTest::signalEndsTheAlreadyActiveBox() {
    const struct {
        const char* name;
        bool runtimeFolder;
    } cases[] = {{"runtime folder", true}, {"cache folder", false}};
    for (const auto& c : cases) {
        TempDir dir;
        fs::copy_file(QUORMAN_PATH, dir.file("quorman"));
        const std::string folder = c.runtimeFolder ? dir.file("runtime") : dir.file("home/.cache/quorvel");
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        QLockFile first(QString::fromStdString(folder + "/quorman.lock"));
        QVERIFY(first.tryLock(0));
        std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen", "HOME=" + dir.file("home")};
        if (c.runtimeFolder)
            environment.push_back("XDG_RUNTIME_DIR=" + folder);
        const auto environmentOf = EnvironmentWith(environment, {"XDG_RUNTIME_DIR"});
        ChildProgram second({dir.file("quorman")}, environmentOf, dir.file("quorman.out"));
        QTRY_VERIFY2_WITH_TIMEOUT(catches(second.pid(), SIGTERM), c.name, 60'000);
        second.signal(SIGTERM);
        const std::optional<int> exit = second.waitExit(30s);
        const QByteArray context =
            QByteArray(c.name) + "\n" + QByteArray::fromStdString(readFile(dir.file("quorman.out")));
        // Ended by the box closing: the start was refused, nothing was made.
        QVERIFY2(exit == 1, context.constData());
        QVERIFY2(!fileExists(dir.file("QUORMAN.CFG")), context.constData());
    }
}

QTEST_GUILESS_MAIN(ProgramSignalTest)
#include "ProgramSignalTest.moc"
