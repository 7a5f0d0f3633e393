#include "Firebird.h"
#include "Peer.h"
#include "TempDir.h"
#include "core/Clock.h"
#include "core/RunStatusFile.h"
#include "core/Scrambler.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A copy of quorsvc in dir, beside a database sales.fdb of two rows and a backup folder; returns the program.
std::string prepareFolder(const TempDir& dir) {
    std::string program = dir.file("quorsvc");
    std::filesystem::copy_file(QUORSVC_PATH, program);
    EXPECT_TRUE(firebird::createDatabase(dir.file("sales.fdb"), 2).ok());
    std::filesystem::create_directory(dir.file("backup"));
    return program;
}

// A task that backs database up into the backup folder's plain set of one slot, with its run log.
std::string taskSection(const TempDir& dir, int number, const std::string& database) {
    return "[Task" + std::to_string(number) + "]\nDatabase=" + database +
           "\nUserName64=" + Scramble(firebird::User, true) + "\nPassword64=" + Scramble(firebird::Password, true) +
           "\nFile=1\nLocalFldr=" + dir.file("backup") +
           "\nPlain=1\nPreserved=1\nLogFile=1\nLogFileName=" + dir.file("run" + std::to_string(number) + ".log") +
           "\nEnabled=1\n";
}

} // namespace

// quorsvc /run N, as cron or a script calls it: a copy of the program in a folder with its configuration.
TEST(RunCommand, ExitCodeTellsSuccessErrorsAndWrongArguments) {
    TempDir dir;
    const std::string program = prepareFolder(dir);
    auto task = [&](int number, const std::string& database) { return taskSection(dir, number, database); };
    writeFile(dir.file("QUORMAN.CFG"), "[Options]\nGBAKFldr=/usr/bin\nTrace=1\n" + task(1, dir.file("sales.fdb")) +
                                           task(2, dir.file("missing.fdb")));

    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {{"/run", "1"}, 0},  {{"/RUN", "1"}, 0},  {{"/run", "2"}, 1},          {{"/run", "9"}, 2},
        {{"/run", "x"}, 2},  {{"/run"}, 2},       {{"/run", "1", "2"}, 2},     {{"/run", "-1"}, 2},
        {{"/run", "01"}, 2}, {{"/run", "+1"}, 2}, {{"/run", "4294967297"}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string output;
        int code = firebird::runProgram(argv, {}, &output);
        EXPECT_EQ(code, c.exitCode) << c.args.back() << "\n" << output;
        if (c.exitCode == 2) {
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        }
    }
    ASSERT_TRUE(firebird::restoreBackup(dir.file("backup/sales_1.001"), dir.file("restored.fdb")).ok());
    EXPECT_EQ(firebird::countRows(dir.file("restored.fdb")), 2);
    EXPECT_NE(readFile(dir.file("Error_2.log")).find("Rename step: Temporary backup file not found."),
              std::string::npos);
    EXPECT_FALSE(fileExists(dir.file("Error_1.log")));
}

// libcurl is loaded only when a run uploads or mails. A libcurl.so.4 that cannot be loaded fails those two
// steps with the loader's reason; the backup itself is made and the run's exit code says it had errors.
TEST(RunCommand, UnloadableLibcurlFailsTheUploadAndTheMailWithTheReason) {
    TempDir dir;
    const std::string program = prepareFolder(dir);
    std::filesystem::create_directory(dir.file("lib"));
    writeFile(dir.file("lib/libcurl.so.4"), "not a library\n");
    writeFile(dir.file("QUORMAN.CFG"), "[Options]\nGBAKFldr=/usr/bin\n" + taskSection(dir, 1, dir.file("sales.fdb")) +
                                           "FTPMirror1=1\nFTPhost=127.0.0.1\nFTPport=9\nEMail=1\n"
                                           "Address=admin@example.com\nSMTP=127.0.0.1\nSMTPport=9\n");

    std::string output;
    const int code = firebird::runProgram({program, "/run", "1"}, {"LD_LIBRARY_PATH=" + dir.file("lib")}, &output);

    EXPECT_EQ(code, 1) << output;
    const std::string errors = readFile(dir.file("Error_1.log"));
    EXPECT_NE(errors.find("FTP transfer: Error server respond: libcurl could not be loaded: "), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("E-mail log step: SMTP error sending log file. ERROR: libcurl could not be loaded: "),
              std::string::npos)
        << errors;
    ASSERT_TRUE(firebird::restoreBackup(dir.file("backup/sales_1.001"), dir.file("restored.fdb")).ok());
    EXPECT_EQ(firebird::countRows(dir.file("restored.fdb")), 2);
}

// A lock file the run cannot open cannot tell whether the task runs in another program (the root service's
// owner-only lock seen by a desktop user's run, a folder in its place): the run is refused and recorded as such,
// with the reason, and nothing is backed up.
TEST(RunCommand, LockFileThatCannotBeOpenedRefusesTheRun) {
    struct Case {
        const char* name;
        bool directory;                  // the lock's path is a folder, else a root-owned 0600 file
        std::vector<std::string> asUser; // the command that runs the program as another user
        const char* reason;
    };
    const Case cases[] = {
        {"lock path is a folder", true, {}, "Is a directory"},
        {"root's owner-only lock, run as nobody",
         false,
         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The other user writes its error log and status here; root keeps its program folder its own.
        if (!c.asUser.empty()) {
            ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        }
        const std::string program = prepareFolder(dir);
        ASSERT_EQ(::chmod(dir.file("backup").c_str(), 01777), 0);
        writeFile(dir.file("QUORMAN.CFG"),
                  "[Options]\nGBAKFldr=/usr/bin\nTrace=1\n" + taskSection(dir, 1, dir.file("sales.fdb")));
        const std::string lock = dir.file("Task_1.lock");
        if (c.directory) {
            ASSERT_TRUE(std::filesystem::create_directory(lock));
        } else {
            ASSERT_TRUE(writeFile(lock, ""));
            ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
        }

        std::vector<std::string> argv = c.asUser;
        argv.insert(argv.end(), {program, "/run", "1"});
        std::string output;
        const int code = firebird::runProgram(argv, {}, &output);

        EXPECT_EQ(code, 1) << output;
        const std::string errors = readFile(dir.file("Error_1.log"));
        const std::string refusal = "Execution step: Can't lock task #1 (" + lock + ": " + c.reason +
                                    "), so it may be running in another program. Run refused.\n";
        EXPECT_TRUE(errors.size() > refusal.size() && errors.ends_with(refusal) &&
                    std::count(errors.begin(), errors.end(), '\n') == 1)
            << errors;
        const auto status = RunStatusFile(dir.file("QUORVEL.STATUS")).read(1);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->result, RunResult::Refused);
        EXPECT_TRUE(status->firstError.ends_with(refusal.substr(0, refusal.size() - 1))) << status->firstError;
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("backup"))) << "GBAK ran";
    }
}

// A run log that names another file the program keeps would be deleted and overwritten by GBAK's log: the run is
// refused before GBAK, with what the file is, and the file stays as it was.
TEST(RunCommand, RunLogThatIsAnotherFileOfOursIsRefused) {
    struct Case {
        const char* name;
        const char* file; // in the program folder, or "backup/..."
        const char* kind;
    };
    const Case cases[] = {
        {"configuration", "QUORMAN.CFG", "the configuration file of the program"},
        {"status file", "QUORVEL.STATUS", "the status file of the program"},
        {"another task's lock", "Task_2.lock", "a lock file of the program"},
        {"trace log", "Trace.log", "the trace log of the program"},
        {"another task's error log", "Error_2.log", "an error log of the program"},
        {"another task's backup", "backup/sales_2.001", "a backup file of task #2"},
        {"another task's archive", "backup/sales_2.003.zip", "a backup archive of task #2"},
        {"an older slot of the task's own", "backup/sales_1_2026-01-31_22-00.gbk", "a backup file of task #1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string program = prepareFolder(dir);
        const std::string target = dir.file(c.file);
        std::string first = taskSection(dir, 1, dir.file("sales.fdb"));
        first.replace(first.find(dir.file("run1.log")), dir.file("run1.log").size(), target);
        const std::string configuration =
            "[Options]\nGBAKFldr=/usr/bin\n" + first + taskSection(dir, 2, dir.file("sales.fdb"));
        ASSERT_TRUE(writeFile(dir.file("QUORMAN.CFG"), configuration));
        RunStatusRecord other;
        other.started = other.ended = appClock().now();
        ASSERT_TRUE(RunStatusFile(dir.file("QUORVEL.STATUS")).record(2, other));
        const std::string content = std::string("kept: ") + c.name + "\n";
        const bool written = c.file != std::string("QUORMAN.CFG") && c.file != std::string("QUORVEL.STATUS");
        if (written) {
            ASSERT_TRUE(writeFile(target, content));
        }

        std::string output;
        EXPECT_EQ(firebird::runProgram({program, "/run", "1"}, {}, &output), 1) << output;

        EXPECT_NE(readFile(dir.file("Error_1.log"))
                      .find("Log file step: The run log file \"" + target + "\" is " + c.kind + ". GBAK.EXE not run."),
                  std::string::npos)
            << readFile(dir.file("Error_1.log"));
        EXPECT_FALSE(fileExists(dir.file("backup/sales_1.001")));
        EXPECT_EQ(readFile(dir.file("QUORMAN.CFG")), configuration);
        EXPECT_TRUE(RunStatusFile(dir.file("QUORVEL.STATUS")).read(2));
        if (written) {
            EXPECT_EQ(readFile(target), content);
        }
    }
}

// A backup that never reached the FTP server or the S3 bucket is a failed run: the step's error is in the error
// log, the exit code and the status file, while the backup itself is made.
TEST(RunCommand, FailedUploadFailsTheRun) {
    struct Case {
        const char* name;
        std::string keys;
        const char* error;
    };
    const std::string port = std::to_string(freePort());
    const Case cases[] = {
        {"FTP", "FTPMirror1=1\nFTPhost=127.0.0.1\nFTPport=" + port + "\n",
         " -> FTP Connection: Error server respond: Failed to connect to 127.0.0.1"},
        {"S3",
         "S3Upload=1\nS3Endpoint=http://127.0.0.1:" + port + "\nS3Bucket=backups\nS3PathStyle=1\nS3AccessKey64=" +
             Scramble("AKIDEXAMPLE", true) + "\nS3SecretKey64=" + Scramble("secret", true) + "\n",
         " -> S3 transfer: Failed to connect to 127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string program = prepareFolder(dir);
        writeFile(dir.file("QUORMAN.CFG"),
                  "[Options]\nGBAKFldr=/usr/bin\n" + taskSection(dir, 1, dir.file("sales.fdb")) + c.keys);

        std::string output;
        EXPECT_EQ(firebird::runProgram({program, "/run", "1"}, {}, &output), 1) << output;

        const std::string errors = readFile(dir.file("Error_1.log"));
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        const auto status = RunStatusFile(dir.file("QUORVEL.STATUS")).read(1);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->result, RunResult::Errors);
        EXPECT_TRUE(fileExists(dir.file("backup/sales_1.001")));
    }
}
