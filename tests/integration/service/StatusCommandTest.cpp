/*
 * Runs the service program's /status command on prepared folders and checks its exit code and its
 * text, JSON and Prometheus outputs. Each test builds a ServiceFolder and writes a configuration.
 * It then uses RunStatusFile to write the records of past runs, or the moment from which a task
 * counts, before it runs the program as a child and reads what it prints. JSON and Prometheus text
 * are read back by Python's json module and prometheus_client, so the outputs are checked by
 * parsers other than the writer. Exit codes are 0 OK, 1 WARNING, 2 CRITICAL and 3 UNKNOWN, and the
 * text's first line names the same word.
 */
#include "ServiceFixture.h"

#include "core/Clock.h"
#include "core/ProfileStore.h"
#include "core/RunStatusFile.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

// A recorded run of a task.
RunStatusRecord record(TimePoint started, RunResult result, const std::string& firstError = "") {
    RunStatusRecord r;
    r.started = started;
    r.ended = started + seconds(3);
    // The duration is stored apart from the times (3250 ms against a 3 s span between start and
    // end), so the Prometheus test can expect 3.250 for the duration and start plus 3 s, the end,
    // for the last success.
    r.duration = milliseconds(3'250);
    r.result = result;
    r.firstError = firstError;
    r.target = "/backups/sales_3.001";
    // A fixed target and size, so the Prometheus output shows a size of 4096 for any record made
    // here.
    r.targetSize = 4096;
    return r;
}

// Fields of the JSON output read by Python's json module: "code number enabled result missed".
std::string readJson(const ServiceFolder& folder, const std::string& json) {
    // The JSON goes through a file because the Python script reads it by path. The script prints
    // code, status, task number, enabled, last result and missed, separated by spaces. Python
    // prints booleans as True or False and a null lastRun as None, which gives strings such as "1
    // WARNING 3 True None True".
    std::string path = folder.file("status.json");
    EXPECT_TRUE(writeFile(path, json));
    std::string out;
    firebird::runProgram({"/usr/bin/python3", "-c",
                          "import json,sys\n"
                          "d = json.load(open(sys.argv[1]))\n"
                          "t = d['tasks'][0]\n"
                          "r = t['lastRun']['result'] if t['lastRun'] else None\n"
                          "print(d['code'], d['status'], t['number'], t['enabled'], r, t['missed'], end='')\n",
                          path},
                         {}, &out);
    return out;
}

} // namespace

// The verdict over one task due ten minutes ago, by what the status file says of its last run.
TEST(StatusCommandTest, ExitCodesFollowTheMonitoringConvention) {
    struct Case {
        const char* name;
        bool enabled;
        int startedMinutesAgo; // -1: no record
        RunResult result;
        int countedMinutesAgo; // since when the task counts (created, copied or enabled); -1: not noted
        int code;
        const char* firstLine;
        const char* json;
    };
    // Task 3 is due ten minutes ago. Worked cases: a run started 9 minutes ago came after the due
    // minute, so the result is OK (0). A run 1440 minutes ago came before it, so the task missed
    // it (1). A task counted from 60 minutes ago with no run missed it. A task counted only from 5
    // minutes ago came after its due minute and so did not miss it (0).
    const Case cases[] = {
        {"ran after its due minute", true, 9, RunResult::OK, -1, 0,
         "QUORVEL OK - 1 enabled task(s), every due backup done", "0 OK 3 True OK False"},
        {"never ran", true, -1, RunResult::OK, 60, 1, "QUORVEL WARNING - task #3 missed its backup due ",
         "1 WARNING 3 True None True"},
        {"last ran the day before", true, 24 * 60, RunResult::OK, -1, 1, "QUORVEL WARNING - task #3 missed",
         "1 WARNING 3 True OK True"},
        {"refused at its due minute", true, 9, RunResult::Refused, -1, 1, "QUORVEL WARNING - task #3 missed",
         "1 WARNING 3 True Refused True"},
        {"failed", true, 9, RunResult::Errors, -1, 2, "QUORVEL CRITICAL - task #3 failed: Zip step: Zip not wrote.",
         "2 CRITICAL 3 True Errors False"},
        {"stopped", true, 9, RunResult::Stopped, -1, 2,
         "QUORVEL CRITICAL - task #3 failed: ", "2 CRITICAL 3 True Stopped False"},
        {"disabled and never ran", false, -1, RunResult::OK, 60, 1, "QUORVEL WARNING - no enabled task in ",
         "1 WARNING 3 False None False"},
        // Its due minute came before the task existed or was enabled: nothing was missed.
        {"created after its due minute", true, -1, RunResult::OK, 5, 0,
         "QUORVEL OK - 1 enabled task(s), every due backup done", "0 OK 3 True None False"},
        {"last ran the day before, enabled after its due minute", true, 24 * 60, RunResult::OK, 5, 0,
         "QUORVEL OK - 1 enabled task(s), every due backup done", "0 OK 3 True OK False"},
        {"never ran, nothing tells since when it exists", true, -1, RunResult::OK, -1, 0,
         "QUORVEL OK - 1 enabled task(s), every due backup done", "0 OK 3 True None False"},
    };
    // Each case gets a fresh folder, so neither the configuration nor the status records of one
    // case reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFolder folder;
        // The due time is a local hour and minute taken ten minutes in the past, so today's due
        // minute has already passed when /status runs.
        const LocalMinute due = MinutesFromNow(-10);
        folder.writeConfiguration({{3, folder.task(3, due.hour, due.minute)}}, "/usr/bin");
        if (!c.enabled) { // a new section is written enabled: disable it as the manager's toggle does
            ProfileStore store;
            ASSERT_TRUE(store.load(folder.file("QUORMAN.CFG")));
            store.section("Task3").writeBool("Enabled", false);
            ASSERT_TRUE(store.save(folder.file("QUORMAN.CFG")));
        }
        // When both are set, the counting start and the run record go into the same status file
        // for task 3.
        if (c.countedMinutesAgo >= 0) {
            ASSERT_TRUE(RunStatusFile(folder.file("QUORVEL.STATUS"))
                            .countFrom(3, appClock().now() - minutes(c.countedMinutesAgo), false));
        }
        if (c.startedMinutesAgo >= 0) {
            // Only the Errors case carries a message. The "stopped" case expects a first line
            // ending in "failed: ", which the prefix check accepts whatever follows.
            std::string error = c.result == RunResult::Errors ? "Zip step: Zip not wrote." : "";
            ASSERT_TRUE(RunStatusFile(folder.file("QUORVEL.STATUS"))
                            .record(3, record(appClock().now() - minutes(c.startedMinutesAgo), c.result, error)));
        }
        const ProgramOutput text = folder.run({"/status"});
        EXPECT_EQ(text.exitCode, c.code) << text.out << text.err;
        // rfind with position 0 only matches at the start, so this checks that the output begins
        // with the expected first line.
        EXPECT_EQ(text.out.rfind(c.firstLine, 0), 0u) << text.out;
        // Besides the verdict, the text holds one line per task that starts with its number, its
        // enabled state and its next due time.
        EXPECT_TRUE(contains(text.out, "\n#3 " + std::string(c.enabled ? "enabled" : "disabled") + " next "))
            << text.out;

        // The JSON form must reach the same verdict, so its exit code is compared with the same
        // expected code.
        const ProgramOutput json = folder.run({"/status", "json"});
        EXPECT_EQ(json.exitCode, c.code);
        EXPECT_EQ(readJson(folder, json.out), c.json) << json.out;
    }
}

// A folder with no QUORMAN.CFG, and one where a folder stands in its place, both give UNKNOWN (3).
// The JSON then opens with status, code and a summary that names the failed read.
TEST(StatusCommandTest, AConfigurationThatCannotBeReadIsUnknown) {
    ServiceFolder missing;
    ProgramOutput output = missing.run({"/status"});
    EXPECT_EQ(output.exitCode, 3);
    EXPECT_TRUE(contains(output.out, "QUORVEL UNKNOWN - the configuration ")) << output.out;

    ServiceFolder unreadable;
    // A folder at the configuration's path exists but cannot be read as a file.
    ASSERT_EQ(::mkdir(unreadable.file("QUORMAN.CFG").c_str(), 0700), 0);
    output = unreadable.run({"/status", "json"});
    EXPECT_EQ(output.exitCode, 3);
    EXPECT_TRUE(contains(output.out, "{\"status\":\"UNKNOWN\",\"code\":3,\"summary\":\"Unable to read ")) << output.out;

    // With an output format other than text or JSON, the unreadable configuration still ends with
    // exit code 3.
    EXPECT_EQ(unreadable.run({"/status", "xml"}).exitCode, 3);
}

// Real runs through /run record their outcome, and /status reports it.
TEST(StatusCommandTest, RunsOfTheRunCommandAreRecordedAndReported) {
    ServiceFolder folder;
    const LocalMinute later = MinutesFromNow(30);
    // The task is due thirty minutes ahead, so /status finds nothing missed once /run has recorded
    // its outcome.
    folder.writeConfiguration({{3, folder.task(3, later.hour, later.minute)}}, "/usr/bin");
    ASSERT_EQ(folder.run({"/run", "3"}).exitCode, 0);
    auto ok = RunStatusFile(folder.file("QUORVEL.STATUS")).read(3);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->result, RunResult::OK);
    // The record keeps the real path of the archive in the task's backup folder, not the fixture's
    // fixed target.
    EXPECT_EQ(ok->target, folder.backupFolder(3) + "/sales_3.001");
    EXPECT_GT(ok->targetSize.value_or(0), 0u);

    ProgramOutput status = folder.run({"/status"});
    EXPECT_EQ(status.exitCode, 0) << status.out;
    // The text reports the same size that /run stored in the record.
    EXPECT_TRUE(contains(status.out, " OK size " + std::to_string(*ok->targetSize) + " duration ")) << status.out;

    // GBAK that cannot start: the run's errors are the record's.
    folder.writeConfiguration({{3, folder.task(3, later.hour, later.minute)}}, folder.file("nowhere"));
    ASSERT_EQ(folder.run({"/run", "3"}).exitCode, 1);
    auto failed = RunStatusFile(folder.file("QUORVEL.STATUS")).read(3);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->result, RunResult::Errors);
    EXPECT_TRUE(contains(failed->firstError, "GBAK execution step: Error ")) << failed->firstError;
    // The Errors record now stands as the last run, so the verdict turns CRITICAL (2).
    EXPECT_EQ(folder.run({"/status"}).exitCode, 2);

    // The task's lock held by another run: the second start is refused and recorded as such.
    const UniqueFd lock(::open(folder.file("Task_3.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // The test process holds an exclusive flock on the task's lock file. LOCK_NB makes a failure
    // to take it show at once instead of blocking. The UniqueFd keeps the lock until the end of
    // the test.
    ASSERT_TRUE(lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0);
    // The child /run finds the lock taken by the test, refuses to start, exits with 1 and still
    // writes a Refused record.
    ASSERT_EQ(folder.run({"/run", "3"}).exitCode, 1);
    auto refused = RunStatusFile(folder.file("QUORVEL.STATUS")).read(3);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, RunResult::Refused);
    EXPECT_TRUE(contains(refused->firstError, "Execution step: Task #3 is already running. Second start refused."))
        << refused->firstError;
}

// A wiped configuration never looks like a healthy one: without an enabled task the verdict is a warning, and
// text that is no configuration at all is unknown.
TEST(StatusCommandTest, AConfigurationWithoutAnEnabledTaskIsNeverOk) {
    struct Case {
        const char* name;
        std::string text;
        int code;
        const char* firstLine;
    };
    // An empty file, or one with options but no task, is a readable configuration with no enabled
    // task, which gives WARNING. Text with no sections, and bytes that are not text, give UNKNOWN,
    // even though the binary case holds an enabled Task3 section. That string takes an explicit
    // length of 22 because of its NUL byte, so the std::string keeps the bytes after it.
    const Case cases[] = {
        {"empty", "", 1, "QUORVEL WARNING - no enabled task in "},
        {"options only", "[Options]\nTrace=0\n", 1, "QUORVEL WARNING - no enabled task in "},
        {"a run log written over it",
         "gbak:readied database /data/sales.fdb for backup\ngbak:creating file /backups/sales_3.001\n"
         "gbak:closing file, committing, and finishing. 4096 bytes written\n",
         3, "QUORVEL UNKNOWN - the configuration "},
        {"binary", std::string("\x1f\x8b\x08\x00[Task3]\nEnabled=1\n", 22), 3, "QUORVEL UNKNOWN - the configuration "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFolder folder;
        // The text is written as it stands, not through writeConfiguration, so that the program
        // reads exactly these bytes.
        ASSERT_TRUE(writeFile(folder.file("QUORMAN.CFG"), c.text));
        const ProgramOutput text = folder.run({"/status"});
        EXPECT_EQ(text.exitCode, c.code) << text.out << text.err;
        // For a warning, the first line must continue with the configuration's full path.
        EXPECT_EQ(text.out.rfind(c.firstLine + (c.code == 1 ? folder.file("QUORMAN.CFG") : ""), 0), 0u) << text.out;
        // For UNKNOWN, the text must give the reason: binary data for the binary case and no
        // section for the others.
        EXPECT_TRUE(c.code == 1 ||
                    contains(text.out, c.name == std::string("binary") ? " holds binary data" : " holds no section"))
            << text.out;
        EXPECT_EQ(folder.run({"/status", "json"}).exitCode, c.code);
    }
}

// A status file that is there but cannot be read tells nothing of the runs: the verdict is unknown, with the
// reason, never a missed run; and nothing put in its place hangs or breaks /status or /run.
TEST(StatusCommandTest, AStatusFileThatCannotBeReadIsUnknown) {
    struct Case {
        const char* name;
        const char* reason;
    };
    // Each case puts something other than a readable status file at its path. The expected reason
    // is the text after the path in the UNKNOWN line.
    const Case cases[] = {
        {"unreadable", "Permission denied"},
        {"folder", "it is not a regular file"},
        {"fifo", "it is not a regular file"},
        {"device link", "it is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFolder folder;
        const LocalMinute due = MinutesFromNow(-10);
        folder.writeConfiguration({{3, folder.task(3, due.hour, due.minute)}}, "/usr/bin");
        const std::string status = folder.file("QUORVEL.STATUS");
        const std::string name = c.name;
        // The argument list starts with the program itself, so the root case can put setpriv in
        // front of it.
        std::vector<std::string> argv = {folder.program(), "/status"};
        if (name == "unreadable") {
            ASSERT_TRUE(RunStatusFile(status).record(3, record(appClock().now() - minutes(9), RunResult::Errors)));
            ASSERT_EQ(::chmod(status.c_str(), 0), 0);
            if (::geteuid() == 0) { // root reads any file: the reader is another user
                // The other user must be able to enter the folder and read the configuration, or
                // the command would fail there before it reached the status file.
                for (const std::string& path : {folder.folder(), folder.file("QUORMAN.CFG")})
                    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
                // setpriv changes the user and group IDs and drops the supplementary groups before
                // it starts the program, so the chmod 0 takes effect.
                argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
            }
        } else if (name == "folder") {
            ASSERT_EQ(::mkdir(status.c_str(), 0700), 0);
        } else if (name == "fifo") {
            ASSERT_EQ(::mkfifo(status.c_str(), 0600), 0);
        } else {
            // A link to /dev/zero would give endless bytes to a reader that followed it.
            ASSERT_EQ(::symlink("/dev/zero", status.c_str()), 0);
        }
        // The child is started directly, and its output goes to a file, because a read that blocks
        // (as opening a fifo with no writer does) must not hang the test.
        ChildProgram child(argv, ChildEnvironment(), folder.file("status.out"));
        // If the child has not ended within 60 seconds, waitExit has no value and -1 makes the
        // expectation fail.
        EXPECT_EQ(child.waitExit(seconds(60)).value_or(-1), 3);
        const std::string out = readFile(folder.file("status.out"));
        // The whole first line is fixed: the path of the status file, the reason, and a newline
        // right after it.
        EXPECT_EQ(out.rfind("QUORVEL UNKNOWN - the status of the runs cannot be read: Unable to read " + status + ": " +
                                c.reason + "\n",
                            0),
                  0u)
            << out;
        // Only the fifo and the device link cases go on to check /run.
        if (name == "unreadable" || name == "folder")
            continue;
        // A run replaces what stands in the status file's place by the record of its outcome.
        const ProgramOutput run = folder.run({"/run", "3"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        struct stat st {};
        // lstat does not follow a link, so a symbolic link still in place would fail the
        // regular-file check.
        ASSERT_EQ(::lstat(status.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // A missing record falls back to an empty one, whose target does not match.
        EXPECT_EQ(RunStatusFile(status).read(3).value_or(RunStatusRecord{}).target,
                  folder.backupFolder(3) + "/sales_3.001");
        // Once a real record replaces it, /status reads the file again and the run counts as done
        // (0).
        EXPECT_EQ(folder.run({"/status"}).exitCode, 0);
    }
}

// Paths carried over from other systems hold bytes that are not UTF-8: the JSON output stays valid UTF-8, each
// such byte written as the Latin-1 character of its value, and valid UTF-8 is kept as it is.
TEST(StatusCommandTest, JsonIsValidUtf8WhateverTheBytesOfThePaths) {
    ServiceFolder folder;
    const LocalMinute due = MinutesFromNow(-10);
    folder.writeConfiguration({{3, folder.task(3, due.hour, due.minute)}}, "/usr/bin");
    RunStatusRecord run = record(appClock().now() - minutes(9), RunResult::Errors,
                                 "Zip step: \xff\xfe \xe2\x82 caf\xc3\xa9 \xed\xa0\x80 \x01");
    // The literal is split because a hex escape takes every hex digit after it, so the e would be
    // joined to the escape before it.
    run.target = "/backups/Caf\xe9/Stra\xdf"
                 "e/sales_3.001";
    ASSERT_TRUE(RunStatusFile(folder.file("QUORVEL.STATUS")).record(3, run));
    const ProgramOutput json = folder.run({"/status", "json"});
    // The record's result is Errors, so the verdict is CRITICAL (2) whatever the bytes.
    EXPECT_EQ(json.exitCode, 2);
    const std::string path = folder.file("status.json");
    ASSERT_TRUE(writeFile(path, json.out));
    std::string out;
    // The file is opened in binary mode, so json.load decodes the bytes itself and raises an
    // error, which gives a nonzero exit, on JSON that is not valid UTF-8.
    EXPECT_EQ(firebird::runProgram({"/usr/bin/python3", "-c",
                                    "import json,sys\n"
                                    "d = json.load(open(sys.argv[1], 'rb'))\n"
                                    "r = d['tasks'][0]['lastRun']\n"
                                    "print(ascii(r['target']), ascii(r['firstError']), end='')\n",
                                    path},
                                   {}, &out),
              0)
        << json.out;
    // Python's ascii() writes each non-ASCII character as a backslash escape of its code point, so
    // the comparison sees the characters the JSON decoded to. The doubled backslashes are plain
    // text in C++.
    EXPECT_EQ(out, "'/backups/Caf\\xe9/Stra\\xdfe/sales_3.001' "
                   "'Zip step: \\xff\\xfe \\xe2\\x82 caf\\xe9 \\xed\\xa0\\x80 \\x01'")
        << json.out;
}

// "/status prometheus" as Prometheus' own parser (prometheus_client) reads it: the verdict, and per task its
// state, last run, last success (kept across the failed run after it) and test restore; a task that never ran
// has no run samples. An unreadable configuration gives the unknown state alone.
TEST(StatusCommandTest, PrometheusTextIsReadByPrometheusParser) {
    ServiceFolder folder;
    const LocalMinute due = MinutesFromNow(-10);
    folder.writeConfiguration({{3, folder.task(3, due.hour, due.minute)}, {4, folder.task(4, due.hour, due.minute)}},
                              "/usr/bin");
    const RunStatusFile file(folder.file("QUORVEL.STATUS"));
    // Times are cut to whole seconds, so the timestamps in the output end in .000 and match these
    // values.
    const TimePoint goodStart = time_point_cast<seconds>(appClock().now() - hours(30));
    // An OK run thirty hours ago, followed by a failed run nine minutes ago. The failed run is the
    // last one, but the last success stays at the OK run's end, goodStart plus 3 s.
    ASSERT_TRUE(file.record(3, record(goodStart, RunResult::OK)));
    RunStatusRecord failed = record(time_point_cast<seconds>(appClock().now() - minutes(9)), RunResult::Errors,
                                    "Verify step: Test restore failed.");
    failed.verified = VerifyResult::Failed;
    ASSERT_TRUE(file.record(3, failed));
    // Task 4 counts from five minutes ago, after its due minute ten minutes ago, so it is neither
    // missed nor given any run samples.
    ASSERT_TRUE(file.countFrom(4, appClock().now() - minutes(5), false));

    const ProgramOutput output = folder.run({"/status", "prometheus"});
    // Task 3's Errors record makes the verdict CRITICAL, shown both as the exit code and as
    // quorvel_status 2.
    EXPECT_EQ(output.exitCode, 2) << output.err;
    // The script asserts that every family is a gauge. It prints one line per sample, with its
    // labels sorted and its value to three decimals, and sorts all the lines, so the comparison
    // does not depend on the order of the output.
    const std::string parse = "import sys\n"
                              "from prometheus_client.parser import text_string_to_metric_families\n"
                              "lines = []\n"
                              "for family in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
                              "    assert family.type == 'gauge', family\n"
                              "    for s in family.samples:\n"
                              "        labels = ','.join('%s=%s' % kv for kv in sorted(s.labels.items()))\n"
                              "        lines.append('%s{%s} %.3f' % (s.name, labels, s.value))\n"
                              "print('\\n'.join(sorted(lines)))\n";
    const auto parsed = [&](const std::string& text) {
        EXPECT_TRUE(writeFile(folder.file("metrics.prom"), text));
        std::string out;
        EXPECT_EQ(firebird::runProgram({"/usr/bin/python3", "-c", parse, folder.file("metrics.prom")}, {}, &out), 0)
            << out << "\n"
            << text;
        return out;
    };
    // Whole seconds since the epoch, the form the timestamps take once the parser has read them.
    const auto unix = [](TimePoint t) { return std::to_string(duration_cast<seconds>(t.time_since_epoch()).count()); };
    // Each result and verify value has its own sample, set to 1 for the last run's value and 0 for
    // the others. The duration 3.250 comes from the record's 3250 ms, and the size from its 4096
    // bytes.
    const std::string expected = "quorvel_status{} 2.000\n"
                                 "quorvel_task_enabled{task=3} 1.000\n"
                                 "quorvel_task_enabled{task=4} 1.000\n"
                                 "quorvel_task_last_duration_seconds{task=3} 3.250\n"
                                 "quorvel_task_last_end_timestamp_seconds{task=3} " +
                                 unix(failed.ended) +
                                 ".000\n"
                                 "quorvel_task_last_result{result=Errors,task=3} 1.000\n"
                                 "quorvel_task_last_result{result=OK,task=3} 0.000\n"
                                 "quorvel_task_last_result{result=Refused,task=3} 0.000\n"
                                 "quorvel_task_last_result{result=Stopped,task=3} 0.000\n"
                                 "quorvel_task_last_size_bytes{task=3} 4096.000\n"
                                 "quorvel_task_last_start_timestamp_seconds{task=3} " +
                                 unix(failed.started) +
                                 ".000\n"
                                 "quorvel_task_last_success_timestamp_seconds{task=3} " +
                                 unix(goodStart + seconds(3)) +
                                 ".000\n"
                                 "quorvel_task_last_verify{result=Failed,task=3} 1.000\n"
                                 "quorvel_task_last_verify{result=OK,task=3} 0.000\n"
                                 "quorvel_task_last_verify{result=Stopped,task=3} 0.000\n"
                                 "quorvel_task_missed{task=3} 0.000\n"
                                 "quorvel_task_missed{task=4} 0.000\n";
    EXPECT_EQ(parsed(output.out), expected) << output.out;

    ServiceFolder missing;
    const ProgramOutput unknown = missing.run({"/status", "prometheus"});
    EXPECT_EQ(unknown.exitCode, 3);
    // With no configuration, only the status sample is written, with value 3.
    EXPECT_EQ(parsed(unknown.out), "quorvel_status{} 3.000\n") << unknown.out;
}
