#include "FaultFixture.h"
#include "SmtpPeer.h"
#include "TestCerts.h"
#include "TestTasks.h"

#include "core/ProfileStore.h"

#include <atomic>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// What the audited run showed while it worked and left behind.
struct Observed {
    std::set<std::string> commandLines;               // of every process below quorsvc
    std::map<std::string, mode_t> temporaryFileModes; // temporary files seen in the backup and mirror folder
    int exitCode = -1;
    std::vector<std::string> mails; // as the SMTP peer received them
    std::string setupError;
};

// One run of a task that uses every credential, each a marker that must not show up anywhere but where it is
// used: the database password reaches gbak through its environment, the zip password libzip, the FTP and the
// SMTP password their servers' login. The run is made once; the tests below read what it left.
class SecretsAuditTest : public ::testing::Test {
protected:
    static inline const std::string DatabasePassword = "Db-marker-4Qz81";
    static inline const std::string ZipPassword = "Zip-marker-7Wk29";
    static inline const std::string FtpPassword = "Ftp-marker-3Hn56";
    static inline const std::string SmtpPassword = "Smtp-marker-8Jc47";
    static inline const std::vector<std::string> Secrets = {DatabasePassword, ZipPassword, FtpPassword, SmtpPassword};
    static void SetUpTestSuite() {
        folder = std::make_unique<FaultFolder>(false);
        try {
            observed = runAudited();
        } catch (const std::exception& e) {
            observed.setupError = e.what();
        }
    }
    static void TearDownTestSuite() { folder.reset(); }

    void SetUp() override { ASSERT_EQ(observed.setupError, ""); }

    static Observed runAudited() {
        Observed seen;
        fs::copy_file(previousRuns().database, folder->file("sales.fdb"));
        // BeforeExecute and AfterExecute write their environment to a file and stay a moment, so that the
        // sampling below sees their command lines.
        const std::string dumpEnvironment = folder->file("dump-environment");
        writeScript(dumpEnvironment, "#!/bin/sh\n/usr/bin/env > \"$1\"\nsleep 0.3\n");

        PeerProcess ftp({"/usr/bin/python3", QUORVEL_PEERS_DIR "/ftp_server.py", "--user", "backup", FtpPassword,
                         folder->file("ftp-home"), "elr"},
                        folder->file("ftp-server.log"));
        const int ftpPort = ftp.waitForPortLine(15s);
        if (ftpPort == 0)
            throw std::runtime_error("FTP server did not start");
        fs::create_directories(folder->file("smtp"));
        SmtpPeer smtp(folder->file("smtp"));
        PeerOptions mail;
        mail.tls = "starttls";
        mail.user = "mailer";
        mail.password = SmtpPassword;
        if (const Status listening = smtp.start(mail); !listening)
            throw std::runtime_error(listening.error());

        TGBAKTask task = folder->task(0, 0);
        task.Password = DatabasePassword;
        task.ZIPpass = ZipPassword;
        // The server takes the login but refuses the upload: the run's one error, so that the error log is
        // written and mailed too.
        UploadTo(task, ftpPort, "backup", FtpPassword, "offsite");
        MailThrough(task, smtp.port(), "admin@example.com", "mailer", SmtpPassword);
        task.BeforeExecute = dumpEnvironment + " " + folder->file("before.env");
        task.AfterExecute = dumpEnvironment + " " + folder->file("after.env");
        SchedulerOptions options;
        options.GBAKFldr = "/usr/bin";
        options.Trace = true;
        options.EmailMode = 0; // the log as the message's text
        if (const Status saved =
                WriteTestConfiguration(folder->file("QUORMAN.CFG"), options, {{1, task}}, testCerts().caFile);
            !saved)
            throw std::runtime_error(saved.error());
        // Backups are created owner-only whatever the umask; test with the common one.
        const mode_t umaskBefore = ::umask(022);
        ChildProgram program({folder->program(), "/run", "1"}, ChildEnvironment(), folder->file("program.out"),
                             folder->file("program.out.err"));
        ::umask(umaskBefore);

        std::optional<int> exit;
        while (!(exit = program.waitExit(milliseconds(0)))) {
            for (const auto& [pid, command] : processTree(program.pid()))
                if (!command.empty()) // a process that has just ended has none
                    seen.commandLines.insert(command);
            for (const char* place : {"backup", "mirror"})
                for (const std::string& name : filesIn(folder->file(place))) {
                    struct stat st {};
                    const std::string path = folder->file(std::string(place) + "/" + name);
                    if ((name.ends_with(".tmp") || name.starts_with(".")) && ::stat(path.c_str(), &st) == 0)
                        seen.temporaryFileModes[std::string(place) + "/" + name] = st.st_mode & 07777;
                }
            std::this_thread::sleep_for(3ms);
        }
        seen.exitCode = *exit;
        for (const ReceivedMail& received : smtp.messages())
            seen.mails.push_back(received.raw);
        return seen;
    }

    static inline std::unique_ptr<FaultFolder> folder;
    static inline Observed observed;
};

TEST_F(SecretsAuditTest, NoSecretOnCommandLinesInLogsMailsOrUserProgramEnvironments) {
    // The run did what the audit relies on: gbak, both user programs and both e-mails were seen.
    EXPECT_EQ(observed.exitCode, 1) << "the refused upload makes exit code 1";
    auto sawProgram = [](const std::string& part) {
        return std::any_of(observed.commandLines.begin(), observed.commandLines.end(),
                           [&](const std::string& command) { return command.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(sawProgram("/usr/bin/gbak -b")) << "gbak was not seen running";
    EXPECT_TRUE(sawProgram("before.env")) << "BeforeExecute was not seen running";
    EXPECT_TRUE(sawProgram("after.env")) << "AfterExecute was not seen running";
    ASSERT_EQ(observed.mails.size(), 2u) << "the run log and the error log are mailed";

    struct Place {
        std::string name, text;
    };
    std::vector<Place> places = {
        {"trace", readFile(folder->file("Trace.log"))},
        {"error log", readFile(folder->file("Error_1.log"))},
        {"run log", readFile(folder->file("logs/sales.log"))},
        {"quorsvc output", readFile(folder->file("program.out")) + readFile(folder->file("program.out.err"))},
        {"BeforeExecute environment", readFile(folder->file("before.env"))},
        {"AfterExecute environment", readFile(folder->file("after.env"))}};
    for (const std::string& command : observed.commandLines)
        places.push_back({"command line " + command, command});
    for (size_t i = 0; i < observed.mails.size(); ++i)
        places.push_back({"e-mail " + std::to_string(i + 1), observed.mails[i]});
    for (const Place& place : places) {
        EXPECT_FALSE(place.text.empty()) << place.name << " is empty: nothing to audit";
        for (const std::string& secret : Secrets)
            EXPECT_EQ(place.text.find(secret), std::string::npos) << secret << " in " << place.name;
    }
    // The mailed run log is the run log itself (so the check above saw its text).
    EXPECT_NE(observed.mails[0].find("BACKUP SUMMARY"), std::string::npos);
}

TEST_F(SecretsAuditTest, FilesTheRunCreatesAreOwnerOnly) {
    std::map<std::string, mode_t> modes = observed.temporaryFileModes;
    EXPECT_FALSE(modes.empty()) << "no temporary backup file was seen";
    for (const char* created :
         {"backup/sales_1.001.zip", "mirror/sales_1.001.zip", "logs/sales.log", "Error_1.log", "Trace.log"}) {
        struct stat st {};
        EXPECT_EQ(::stat(folder->file(created).c_str(), &st), 0) << created << " was not created";
        modes[created] = st.st_mode & 07777;
    }
    for (const auto& [path, mode] : modes)
        EXPECT_EQ(mode & 077, 0u) << path << " is readable by others: " << std::oct << mode;
}

} // namespace
