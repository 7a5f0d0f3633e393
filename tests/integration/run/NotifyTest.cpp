#include "ChildProgram.h"
#include "HttpPeer.h"
#include "Peer.h"
#include "RunFixture.h"
#include "SmtpPeer.h"
#include "TestCerts.h"
#include "TestTasks.h"
#include "core/RunStatusFile.h"
#include "engine/net/HttpRequest.h"
#include "engine/run/NotifyStep.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class NotifyTest : public RunFixture {
protected:
    void TearDown() override {
        if (HasFailure())
            std::cerr << "--- HTTP peer\n" << peer.output() << "---\n";
        RunFixture::TearDown();
    }
    HttpPeer peer{dir, "http"};
};

// A good run pings "/start" without a body, then the URL as given with the run log's end; a run with errors pings
// "/fail" with its log's end. The body holds whole lines, at most the limit, and ends where the run log ends.
TEST_F(NotifyTest, PingsStartThenSuccessOrFailWithTheRunLogsEnd) {
    ASSERT_GT(peer.start(), 0) << peer.output();
    struct Case {
        const char* name;
        bool good;
        std::string expectedEnd;
    };
    for (const Case& c :
         {Case{"good run", true, "POST /ping/abc/?id=1"}, Case{"failed run", false, "POST /ping/abc/fail?id=1"}}) {
        SCOPED_TRACE(c.name);
        const size_t before = peer.requests().size();
        TGBAKTask task = fileTask();
        task.PingURL = peer.url("/ping/abc/?id=1");
        if (!c.good)
            task.Database = dir.file("missing.fdb");

        const RunOutcome outcome = run(task);

        EXPECT_EQ(outcome.errors.empty(), c.good) << joined(outcome.errors);
        const std::vector<ReceivedRequest> all = peer.requests();
        const std::vector<ReceivedRequest> requests(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(methodsAndPaths(requests), (std::vector<std::string>{"GET /ping/abc/start?id=1", c.expectedEnd}));
        if (requests.size() != 2)
            continue;
        EXPECT_EQ(requests[0].body, "");
        const std::string log = readFile(runLog);
        const std::string& body = requests[1].body;
        EXPECT_FALSE(body.empty());
        EXPECT_LE(body.size(), PingBodyLimit);
        EXPECT_TRUE(log.ends_with(body)) << body;
        EXPECT_TRUE(body.size() == log.size() || log[log.size() - body.size() - 1] == '\n')
            << "the body does not start with a whole line";
        if (c.good) {
            EXPECT_NE(body.find("BACKUP SUMMARY (TASK #7)"), std::string::npos) << body;
        }
        EXPECT_EQ(errorLog().find("Notify step"), std::string::npos) << errorLog();
    }
}

// The end of a run log longer than the limit: whole lines only, the last byte included.
TEST(FileTailTest, KeepsWholeLinesWithinTheLimit) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + " of the run log\n";
    ASSERT_TRUE(writeFile(dir.file("log"), text));
    const std::string tail = FileTail(dir.file("log"), PingBodyLimit);
    EXPECT_LE(tail.size(), PingBodyLimit);
    EXPECT_GT(tail.size(), PingBodyLimit - 40);
    EXPECT_TRUE(text.ends_with(tail));
    EXPECT_TRUE(tail.starts_with("line "));
    EXPECT_EQ(text[text.size() - tail.size() - 1], '\n');
    ASSERT_TRUE(writeFile(dir.file("short"), "one\ntwo"));
    EXPECT_EQ(FileTail(dir.file("short"), PingBodyLimit), "one\ntwo");
    EXPECT_EQ(FileTail(dir.file("none"), PingBodyLimit), "");
}

TEST(MaskUrlCredentialsTest, HidesUserInformationOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://user:secret@hc.example/ping/1", "https://***@hc.example/ping/1"},
        {"http://token@127.0.0.1:8080/x", "http://***@127.0.0.1:8080/x"},
        {"http://a:b@c@host/p?q=a@b", "http://***@host/p?q=a@b"},
        {"https://hc.example/ping/1?mail=a@b", "https://hc.example/ping/1?mail=a@b"},
        {"https://hc.example/a@b", "https://hc.example/a@b"},
        {"no url", "no url"},
    };
    for (const auto& [url, masked] : cases)
        EXPECT_EQ(MaskUrlCredentials(url), masked) << url;
}

// Every URL of a text loses its credentials as MaskUrlCredentials takes them from one URL; a URL ends at a blank,
// a quote or an angle bracket, and the rest of the text stays as it is.
TEST(MaskUrlCredentialsTest, MasksEveryUrlOfAText) {
    const std::pair<std::string, std::string> cases[] = {
        {"mirror ftp://backup:hunter2@nas/share, upload https://key:secret@s3.example/b\nend",
         "mirror ftp://***@nas/share, upload https://***@s3.example/b\nend"},
        {"user only http://token@127.0.0.1:8080/x", "user only http://***@127.0.0.1:8080/x"},
        {"odd schemes git+ssh://git:pw@host/r.git smb://DOM;user:pw@nas ://u:p@bare",
         "odd schemes git+ssh://***@host/r.git smb://***@nas ://***@bare"},
        {"quoted \"http://u:p@h\" <https://u:p@h/> 'ftp://u:p@h'\tx",
         "quoted \"http://***@h\" <https://***@h/> 'ftp://***@h'\tx"},
        {"ipv6 http://u:p@[::1]:8080/ and http://[::1]:8080/a@b",
         "ipv6 http://***@[::1]:8080/ and http://[::1]:8080/a@b"},
        {"at the end http://u:p@", "at the end http://***@"},
        {"none https://hc.example/ping/1?mail=a@b mail dba@example.org, mailto:dba@example.org",
         "none https://hc.example/ping/1?mail=a@b mail dba@example.org, mailto:dba@example.org"},
        {"a blank ends it http://host a:b@c", "a blank ends it http://host a:b@c"},
        {"", ""},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(MaskUrlCredentialsInText(text), masked) << text;
    for (const char* url :
         {"https://user:secret@hc.example/ping/1", "http://a:b@c@host/p?q=a@b", "https://hc.example/a@b"})
        EXPECT_EQ(MaskUrlCredentialsInText(url), MaskUrlCredentials(url)) << url;
}

// A ping URL nobody answers, or one that answers too late, costs the run at most the ping's bound: the backup is
// made, the run has no error, and the failed ping is traced and written to the error log with its credentials
// masked.
TEST_F(NotifyTest, UnreachableOrSlowPingLeavesTheBackupGood) {
    ASSERT_GT(peer.start({"--delay", "/slow/start=30"}), 0) << peer.output();
    const int closed = freePort();
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "slow" : "unreachable");
        fs::remove(dir.file("Error_7.log"));
        fs::remove(dir.file("Trace.log"));
        fs::remove(slot());
        TGBAKTask task = fileTask();
        const std::string port =
            slow ? peer.url("").substr(std::string("http://127.0.0.1:").size()) : std::to_string(closed);
        task.PingURL = "http://user:secret@127.0.0.1:" + port + (slow ? "/slow" : "/dead");

        const auto started = std::chrono::steady_clock::now();
        const RunOutcome outcome = run(task);
        const auto took = std::chrono::steady_clock::now() - started;

        EXPECT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
        EXPECT_TRUE(fs::exists(slot()));
        const auto status = RunStatusFile(dir.file("QUORVEL.STATUS")).read(TaskNumber);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->result, RunResult::OK);
        const std::string errors = errorLog();
        EXPECT_NE(errors.find("Notify step: The start ping to http://***@127.0.0.1:" + port), std::string::npos)
            << errors;
        EXPECT_EQ(errors.find("secret"), std::string::npos) << errors;
        EXPECT_EQ(trace().find("secret"), std::string::npos);
        // The slow server's start ping waits out its bound; everything else answers at once or is refused.
        EXPECT_LT(took, 10s + 15s);
        if (slow) {
            EXPECT_EQ(errors.find("success ping"), std::string::npos) << "only the start path is slow";
        }
    }
}

// A URL with credentials in the run log (here the mirror folder's name, which the run's summary lists) reaches the
// ping's server with its credentials masked; the run log itself keeps them.
TEST_F(NotifyTest, PingBodyMasksCredentialsOfUrlsInTheRunLog) {
    ASSERT_GT(peer.start(), 0) << peer.output();
    const std::string mirror = dir.file("smb://backup:hunter2@nas/share");
    fs::create_directories(mirror);
    TGBAKTask task = fileTask();
    task.PingURL = peer.url("/ping");
    task.MirrorFldr = mirror;

    const RunOutcome outcome = run(task);

    EXPECT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
    ASSERT_NE(readFile(runLog).find("smb://backup:hunter2@nas/share"), std::string::npos) << readFile(runLog);
    const std::vector<ReceivedRequest> requests = peer.requests();
    ASSERT_EQ(methodsAndPaths(requests), (std::vector<std::string>{"GET /ping/start", "POST /ping"}));
    EXPECT_NE(requests[1].body.find("smb://***@nas/share/sales_7.001"), std::string::npos) << requests[1].body;
    EXPECT_EQ(requests[1].body.find("hunter2"), std::string::npos) << requests[1].body;
}

// https with the test's own CA given as the mail options' CA file; an unrelated CA is refused.
TEST_F(NotifyTest, HttpsPingVerifiesTheServerWithTheConfiguredCa) {
    const TestCerts& certs = testCerts();
    ASSERT_FALSE(certs.caFile.empty());
    ASSERT_GT(peer.start({"--cert", certs.serverCert, "--key", certs.serverKey}), 0) << peer.output();
    const std::string url = "https" + peer.url("/tls").substr(4);
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "other CA");
        fs::remove(dir.file("Error_7.log"));
        opts.MailCAFile = trusted ? certs.caFile : certs.otherCaFile;
        TGBAKTask task = fileTask();
        task.PingURL = url;
        const size_t before = peer.requests().size();

        const RunOutcome outcome = run(task);

        EXPECT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
        const std::vector<ReceivedRequest> requests = peer.requests();
        const std::vector<ReceivedRequest> fresh(requests.begin() + static_cast<long>(before), requests.end());
        if (trusted) {
            EXPECT_EQ(methodsAndPaths(fresh), (std::vector<std::string>{"GET /tls/start", "POST /tls"}));
            EXPECT_EQ(errorLog(), "");
        } else {
            EXPECT_TRUE(fresh.empty());
            EXPECT_NE(errorLog().find("Notify step: The start ping"), std::string::npos) << errorLog();
        }
    }
}

// The webhook receives, as application/json, the task's object exactly as "/status json" prints it after the run:
// for a good run and for one with errors, whose first error line it carries.
TEST_F(NotifyTest, WebhookPostsTheTasksStatusObject) {
    ASSERT_GT(peer.start(), 0) << peer.output();
    const std::string program = dir.file("quorsvc");
    fs::copy_file(QUORSVC_PATH, program);
    for (const bool good : {true, false}) {
        SCOPED_TRACE(good ? "good run" : "failed run");
        TGBAKTask task = fileTask();
        task.Enabled = true;
        task.WebhookURL = peer.url("/hook");
        if (!good)
            task.Database = dir.file("missing.fdb");
        ASSERT_TRUE(WriteTestConfiguration(dir.file("QUORMAN.CFG"), opts, {{TaskNumber, task}}).ok());
        const size_t before = peer.requests().size();

        const RunOutcome outcome = run(task);

        EXPECT_EQ(outcome.errors.empty(), good) << joined(outcome.errors);
        const std::vector<ReceivedRequest> all = peer.requests();
        ASSERT_EQ(all.size(), before + 1);
        const ReceivedRequest& hook = all.back();
        EXPECT_EQ(hook.method + " " + hook.path, "POST /hook");
        EXPECT_EQ(hook.header("Content-Type"), "application/json");
        ASSERT_TRUE(writeFile(dir.file("hook.json"), hook.body));
        std::string status;
        runProgram({program, "/status", "json"}, {}, &status);
        ASSERT_TRUE(writeFile(dir.file("status.json"), status));
        const std::string compare = "import json, sys\n"
                                    "hook = json.load(open(sys.argv[1]))\n"
                                    "tasks = [t for t in json.load(open(sys.argv[2]))['tasks'] if t['number'] == '7']\n"
                                    "assert tasks == [hook], (tasks, hook)\n"
                                    "run = hook['lastRun']\n"
                                    "assert run['result'] == sys.argv[3], run\n"
                                    "assert (run['firstError'] != '') == (sys.argv[3] == 'Errors'), run\n";
        std::string output;
        EXPECT_EQ(runProgram({"/usr/bin/python3", "-c", compare, dir.file("hook.json"), dir.file("status.json"),
                              good ? "OK" : "Errors"},
                             {}, &output),
                  0)
            << output << "\nwebhook: " << hook.body << "\nstatus: " << status;
    }
}

// AfterExecute finds the run's outcome in its environment, in place of inherited values: OK with the backup
// file, OK with the archive of a zipped run, Errors with the first error line (the failed run names the slot it
// would have filled, after the missing database).
TEST_F(NotifyTest, AfterExecuteLearnsTheOutcome) {
    const std::string script = dir.file("after.sh");
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\nenv | grep '^QUORVEL_' | sort > \"$1\"\n"));
    fs::permissions(script, fs::perms::owner_all);
    ASSERT_EQ(::setenv("QUORVEL_RESULT", "inherited", 1), 0);
    ASSERT_EQ(::setenv("QUORVEL_OTHER", "inherited", 1), 0);
    struct Case {
        const char* name;
        bool zipped, good;
    };
    for (const Case& c : {Case{"plain", false, true}, Case{"zipped", true, true}, Case{"failed", false, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.file("env.txt"));
        TGBAKTask task = fileTask();
        task.Zipped = c.zipped;
        task.AfterExecute = script + " " + dir.file("env.txt");
        if (!c.good)
            task.Database = dir.file("missing.fdb");

        const RunOutcome outcome = run(task);

        ASSERT_EQ(outcome.errors.empty(), c.good) << joined(outcome.errors);
        const std::string expected = "QUORVEL_ARCHIVE=" + (c.zipped ? slot() + ".zip" : std::string()) +
                                     "\nQUORVEL_BACKUP_FILE=" + (c.good ? slot() : backups + "/missing_7.001") +
                                     "\nQUORVEL_ERROR=" + (c.good ? std::string() : outcome.errors.front()) +
                                     "\nQUORVEL_RESULT=" + (c.good ? "OK" : "Errors") + "\nQUORVEL_TASK=7\n";
        EXPECT_EQ(readFile(dir.file("env.txt")), expected);
        if (c.zipped) {
            EXPECT_TRUE(fs::exists(slot() + ".zip"));
        }
    }
    ::unsetenv("QUORVEL_RESULT");
    ::unsetenv("QUORVEL_OTHER");
}

} // namespace
