// Loads configuration files of 1,000 and 10,000 tasks and prints the time per load and per task.
// Usage: config_load_bench [repetitions]
// Columns: best and median wall time of one call, median CPU time of one call, median wall time per task.
#include "core/Config.h"
#include "core/ConfigWriter.h"
#include "platform/ReadFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Fills file, zip, schedule, FTP, log and e-mail fields so that the loader parses a populated task
// and not one made only of defaults.
TGBAKTask sampleTask() {
    TGBAKTask t;
    t.Database = "server:/data/sales.fdb";
    t.UserName = "SYSDBA";
    t.Password = "masterkey";
    t.File = true;
    t.LocalFldr = "/backup";
    t.Zipped = true;
    t.ZIPpass = "zip secret";
    t.Smart = true;
    t.Monday = t.Friday = true;
    t.FTPhost = "ftp.example.org";
    t.FTPuser = "ftpuser";
    t.FTPpass = "ftppass";
    t.LogFile = true;
    t.LogFileName = "/var/log/sales.log";
    t.EMail = true;
    t.Address = "dba@example.org";
    t.SMTP = "mail.example.org";
    t.SMTPuser = "mailer";
    t.SMTPpass = "mailpass";
    t.Time = 22;
    return t;
}

std::string readAll(const std::string& path) {
    std::string content;
    // The read status is dropped, and the caller gets whatever content holds afterwards.
    std::ignore = ReadWholeFile(path, content);
    return content;
}

// A file of count task sections, each as the task writer stores the sample task.
bool writeConfiguration(const std::string& folder, const std::string& path, size_t count) {
    // One task goes through the real task writer into a scratch file, so the benchmark file keeps
    // the writer's own format.
    const std::string one = folder + "/one.cfg";
    if (!WriteTask(one, "1", sampleTask(), ConfigContext{}))
        return false;
    const std::string section = readAll(one);
    // Keeps everything from the first line break on, so the header line written before it is
    // dropped. Each copy below then gets its own header, for example "[Task7]" followed by the
    // shared body.
    const std::string body = section.substr(section.find('\n'));
    std::string text;
    // Count copies of the whole section are an upper bound for the task part, since each body is
    // one header line shorter than the section. 64 bytes cover the 18-byte options header.
    text.reserve(count * section.size() + 64);
    text += "[Options]\nTrace=0\n";
    for (size_t i = 1; i <= count; ++i)
        text += "[Task" + std::to_string(i) + "]" + body;
    // The temporary stream writes and closes at the end of this statement. A short write is not
    // checked here; it shows up in main as a wrong task count.
    std::ofstream(path, std::ios::binary) << text;
    return true;
}

double threadCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // For example, 2 s and 500,000,000 ns give 2500.0 ms.
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Figures {
    double best = 0;      // wall clock, ms
    double median = 0;    // wall clock, ms
    double cpuMedian = 0; // this thread's CPU time, ms: less sensitive to other load on the machine
};

// Repetitions must be at least 1, because front() and [size / 2] read the sorted vectors. With 15
// runs, index 7 is the true median; with 4 runs, index 2 is the upper of the two middle values.
// CPU time is read before the wall start and after the wall end, so its window encloses the wall
// window.
Figures measure(int repetitions, const std::function<void()>& run) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < repetitions; ++i) {
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        run();
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall.front(), wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

void print(const char* operation, size_t count, const Figures& f) {
    // The last column turns the median milliseconds per call into microseconds per task: 120 ms
    // over 10,000 tasks gives 120 * 1000 / 10000 = 12.00.
    std::printf("%-28s %7zu %9.2f %9.2f %9.2f %11.2f\n", operation, count, f.best, f.median, f.cpuMedian,
                f.median * 1000.0 / static_cast<double>(count));
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for non-numeric text and max raises that to 1, so "abc" or "-3" run once.
    // Without an argument the count is 15.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    char folderTemplate[] = "/tmp/quorvel-bench-XXXXXX";
    // mkdtemp rewrites the XXXXXX inside the array itself, so the array must stay alive while
    // folder is used.
    const char* folder = ::mkdtemp(folderTemplate);
    if (!folder) {
        std::perror("mkdtemp");
        return 1;
    }
    std::printf("%-28s %7s %9s %9s %9s %11s\n", "operation", "tasks", "best ms", "median ms", "cpu ms", "us/task");
    for (const size_t count : {1000u, 10000u}) {
        // Both rounds use the same path. The ofstream truncates it, so the second round does not
        // append to the first file.
        const std::string path = std::string(folder) + "/QUORMAN.CFG";
        if (!writeConfiguration(folder, path, count)) {
            std::fprintf(stderr, "cannot write the configuration in %s\n", folder);
            return 1;
        }
        TaskList tasks;
        const Figures load = measure(repetitions, [&] { ReadScheduledTasks(path, ConfigContext{}, true, tasks); });
        // The task list left by the last timed load must hold exactly count tasks. Otherwise the
        // figures would describe a load that lost tasks.
        if (tasks.size() != count) {
            std::fprintf(stderr, "loaded %zu tasks instead of %zu\n", tasks.size(), count);
            return 1;
        }
        print("ReadScheduledTasks", count, load);
        print("LoadTasks", count, measure(repetitions, [&] { tasks = LoadTasks(path, IscCredentials{}); }));
        TaskList rebuilt;
        // Each run toggles task "1", writing the file and reloading it into rebuilt. Later runs
        // therefore start from the file as the previous run left it.
        print("ToggleTask (write + reload)", count,
              measure(repetitions, [&] { std::ignore = ToggleTask(path, "1", ConfigContext{}, rebuilt, {}); }));
        ::unlink(path.c_str());
    }
    ::unlink((std::string(folder) + "/one.cfg").c_str());
    ::rmdir(folder);
    return 0;
}
