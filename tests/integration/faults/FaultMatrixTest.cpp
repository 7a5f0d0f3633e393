#include "FaultFixture.h"

#include "Firebird.h"
#include "SmtpPeer.h"
#include "SshPeer.h"
#include "TestCerts.h"
#include "TestTasks.h"
#include "WaitUntil.h"

#include <csignal>
#include <filesystem>
#include <fnmatch.h>
#include <functional>
#include <optional>
#include <ostream>

using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// How the run is started: quorsvc /run 1, one scheduling pass (/pass), or the service under a notify socket.
enum class Mode { Run, Pass, Service };
// What stands in the GBAK folder: the real gbak, nothing, gbak slowed to 64 bytes a second, a gbak that
// writes 32 MiB of random bytes at once, the real gbak for backups whose restores never end, or a gbak that
// ends with exit code 0 after creating an empty backup file.
enum class Gbak { Real, Missing, Slow, Random, StalledRestore, Empty };
// What the test does while the run works.
enum class Trigger {
    None,
    KillGbakWhileWriting,
    StopWhileWriting,
    StopWhileZipping,
    StopWhileVerifying,
    HangUpWhileWriting
};
// How the folders are prepared: as they are, a backup folder with room for half a backup more (full during
// GBAK) or for one and a half (full during the zip, no unzipped previous backup), a mirror folder with room for
// half a backup more, one moved away before the run, one mounted read-only, a backup folder every user may write
// (no sticky bit), or the slot's archive in the backup folder cut short.
enum class Disk {
    Normal,
    BackupFullForGbak,
    BackupFullForZip,
    MirrorFull,
    MirrorGone,
    MirrorReadOnly,
    BackupShared,
    ArchiveDamaged
};

// How the off-site copy travels: plain FTP (when the case names an FTP peer), FTP over explicit TLS to a server
// whose certificate the task trusts or one signed by a CA the task does not know, or SFTP to a server whose host key
// is not the one pinned.
enum class Offsite { Ftp, Ftps, FtpsUntrusted, SftpChangedHostKey };

class FaultMatrixTest;

struct FaultCase {
    const char* name;
    Mode mode = Mode::Run;
    Gbak gbak = Gbak::Real;
    Trigger trigger = Trigger::None;
    Disk disk = Disk::Normal;
    std::vector<std::string> ftpServer = {}; // arguments of the FTP peer after its user; empty: no upload
    Offsite offsite = Offsite::Ftp;
    bool smtpClosesAfterEhlo = false;
    bool missingDatabase = false;
    bool verifyRestore = false;
    int exitCode = 1;
    // Every line of Error_1.log in order, and trace messages that must come in this order among others
    // (fnmatch patterns: "*" stands for any text).
    std::vector<std::string> errors = {};
    std::vector<std::string> traced = {};
    // Files of the earlier runs that must stay byte-identical.
    std::vector<std::string> kept = {};
    bool afterExecuteRuns = true;
    // The service's grace for runs in progress at a stop (the test build's own when not set).
    std::optional<int> stopGraceMs = std::nullopt;
    std::function<void(FaultMatrixTest&)> alsoCheck = {};
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string Slot = "sales_1.001";
const std::vector<std::string> AllPrevious = {"backup/" + Slot, "backup/" + Slot + ".zip", "mirror/" + Slot,
                                              "mirror/" + Slot + ".zip", "ftp-home/offsite/" + Slot + ".zip"};

bool matches(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "  " + line + "\n";
    return text;
}

class FaultMatrixTest : public ::testing::TestWithParam<FaultCase> {
public:
    FaultFolder folder{GetParam().mode != Mode::Run};
    std::map<std::string, std::string> before;
    pid_t standInGbak = -1;
    std::unique_ptr<SshPeer> sshd; // the SFTP peer of the SFTP cases

    // The backup folder holds the new archive of this run, complete, and the mirror folder the same bytes.
    void expectNewArchiveDelivered() {
        const std::string archive = folder.file("backup/" + Slot + ".zip");
        EXPECT_NE(readFile(archive), before.at("backup/" + Slot + ".zip")) << "no new archive";
        std::string log;
        EXPECT_TRUE(archiveIsComplete(archive, FaultFolder::ZipPassword, log)) << log;
        EXPECT_EQ(readFile(folder.file("mirror/" + Slot + ".zip")), readFile(archive)) << "mirror copy differs";
    }

protected:
    void SetUp() override {
        const FaultCase& c = GetParam();
        ASSERT_NO_THROW(previousRuns());
        fs::copy_file(previousRuns().database, folder.file("sales.fdb"));
        ASSERT_NO_FATAL_FAILURE(prepareDisk(c.disk));
        if (IsSkipped())
            return;
        if (c.disk != Disk::BackupFullForGbak && c.disk != Disk::BackupFullForZip)
            folder.copyPrevious("backup/");
        if (c.disk != Disk::MirrorFull && c.disk != Disk::MirrorReadOnly)
            folder.copyPrevious("mirror/");
        folder.copyPrevious("ftp-home/");
        if (c.disk == Disk::MirrorGone)
            fs::rename(folder.file("mirror"), folder.file("mirror-gone"));
        if (c.disk == Disk::BackupShared)
            fs::permissions(folder.file("backup"), fs::perms::all);
        if (c.disk == Disk::ArchiveDamaged)
            fs::resize_file(folder.file("backup/" + Slot + ".zip"),
                            fs::file_size(folder.file("backup/" + Slot + ".zip")) / 2);
        if (c.disk == Disk::MirrorReadOnly) {
            const Status readOnly = mirrorMount.remountReadOnly();
            ASSERT_TRUE(readOnly) << readOnly.error();
        }
        before = folder.snapshot();
    }

    void TearDown() override {
        if (HasFailure())
            std::cout << "--- quorsvc output\n"
                      << readFile(folder.file("program.out")) << readFile(folder.file("program.out.err"))
                      << "--- Trace.log\n"
                      << readFile(folder.file("Trace.log")) << "--- Error_1.log\n"
                      << readFile(folder.file("Error_1.log")) << "--- run log\n"
                      << readFile(folder.file("logs/sales.log")) << "--- peers\n"
                      << (ftp ? ftp->output() : "") << (smtp ? smtp->output() : "") << (sshd ? sshd->output() : "")
                      << "---\n";
        // A program the run left behind (a fault this suite reports) must not outlive the test.
        for (const auto& [pid, command] : folder.programsLeft())
            ::kill(pid, SIGKILL);
        smtp.reset();
        ftp.reset();
        sshd.reset();
    }

    // The full-disk cases mount a tmpfs with room for the earlier runs' files and part of a new backup.
    void prepareDisk(Disk disk) {
        const PreviousRuns& previous = previousRuns();
        const size_t zipSize = previous.files.at("backup/" + Slot + ".zip").size();
        const size_t backupSize = previous.backupSize;
        auto mount = [&](TestMount& on, const std::string& folderName, size_t bytes) {
            const Status mounted = on.mountTmpfs(folder.file(folderName), bytes);
            if (!mounted)
                GTEST_SKIP() << "This case needs a tmpfs of its own and cannot mount one: " << mounted.error();
        };
        if (disk == Disk::BackupFullForGbak) {
            mount(backupMount, "backup", pageRounded(backupSize) + pageRounded(zipSize) + backupSize / 2);
            if (!IsSkipped())
                folder.copyPrevious("backup/");
        } else if (disk == Disk::BackupFullForZip) {
            mount(backupMount, "backup", pageRounded(zipSize) + backupSize + backupSize / 2);
            if (!IsSkipped())
                folder.copyPrevious("backup/" + Slot + ".zip");
        } else if (disk == Disk::MirrorFull) {
            mount(mirrorMount, "mirror", pageRounded(backupSize) + pageRounded(zipSize) + backupSize / 2);
            if (!IsSkipped())
                folder.copyPrevious("mirror/");
        } else if (disk == Disk::MirrorReadOnly) {
            mount(mirrorMount, "mirror", 4 * (backupSize + zipSize));
            if (!IsSkipped())
                folder.copyPrevious("mirror/");
        }
    }

    static size_t pageRounded(size_t bytes) { return (bytes + 4095) / 4096 * 4096; }

    std::string gbakFolder(Gbak gbak) {
        const std::string standIns = folder.file("gbak-folder");
        fs::create_directories(standIns);
        if (gbak == Gbak::Slow) {
            fs::copy_file(TestDataFile("slow-gbak"), standIns + "/gbak");
            writeFile(standIns + "/delay", "1");
        } else if (gbak == Gbak::Random) {
            fs::copy_file(FAULTS_TEST_DATA "/random-gbak", standIns + "/gbak");
            writeFile(standIns + "/size", "32"); // a zip of some seconds: longer than the test build's grace
        } else if (gbak == Gbak::StalledRestore) {
            fs::copy_file(FAULTS_TEST_DATA "/stalled-restore-gbak", standIns + "/gbak");
        } else if (gbak == Gbak::Empty) {
            // One line into the run log named after -y, and the target (the last argument) created empty.
            writeScript(standIns + "/gbak", "#!/bin/sh\nwhile [ $# -gt 0 ]; do\n"
                                            "  if [ \"$1\" = -y ]; then echo 'gbak: stand-in' >> \"$2\"; fi\n"
                                            "  last=$1; shift\ndone\n: > \"$last\"\n");
        }
        return gbak == Gbak::Real ? "/usr/bin" : standIns;
    }

    void startPeers(const FaultCase& c, TGBAKTask& task) {
        if (!c.ftpServer.empty()) {
            std::vector<std::string> argv = {"/usr/bin/python3", QUORVEL_PEERS_DIR "/ftp_server.py",
                                             "--user",           "backup",
                                             "Ftp-fault-2w",     folder.file("ftp-home")};
            argv.insert(argv.end(), c.ftpServer.begin(), c.ftpServer.end());
            if (c.offsite == Offsite::Ftps || c.offsite == Offsite::FtpsUntrusted)
                argv.insert(argv.end(),
                            {"--tls", "explicit", "--cert", testCerts().serverCert, "--key", testCerts().serverKey});
            ftp = std::make_unique<PeerProcess>(argv, folder.file("ftp-server.log"));
            const int port = ftp->waitForPortLine(15s);
            ASSERT_NE(port, 0) << "FTP server did not start";
            UploadTo(task, port, "backup", "Ftp-fault-2w", "offsite");
            if (c.offsite == Offsite::Ftps || c.offsite == Offsite::FtpsUntrusted) {
                task.FTPSecurity = 1;
                task.FTPCAFile = c.offsite == Offsite::Ftps ? testCerts().caFile : testCerts().otherCaFile;
            }
        }
        if (c.offsite == Offsite::SftpChangedHostKey) {
            fs::create_directories(folder.file("sshd"));
            sshd = std::make_unique<SshPeer>(folder.file("sshd"));
            const Status started = sshd->start(folder.file("ftp-home"), "unused password");
            ASSERT_TRUE(started) << started.error();
            UploadTo(task, sshd->port(), sshd->user(), "", "offsite");
            task.FTPSecurity = 3;
            task.SFTPHostKey = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
            task.SFTPKeyFile = sshd->keys().userKey;
            task.SFTPKeyPass = sshd->keys().userKeyPassphrase;
        }
        if (c.smtpClosesAfterEhlo) {
            fs::create_directories(folder.file("smtp"));
            smtp = std::make_unique<PeerProcess>(std::vector<std::string>{"/usr/bin/python3",
                                                                          FAULTS_TEST_DATA "/closing_smtp_server.py",
                                                                          folder.file("smtp")},
                                                 folder.file("smtp-server.log"));
            const int port = smtp->waitForPortLine(15s);
            ASSERT_NE(port, 0) << "SMTP server did not start";
            MailThrough(task, port, "admin@example.com");
        }
    }

    // Waits (bounded) until the backup folder holds a temporary backup with its first bytes.
    bool waitForTemporaryBackup() {
        return WaitUntil(
            [&] {
                for (const std::string& name : filesIn(folder.file("backup"))) {
                    std::error_code ec;
                    if (name.ends_with(".tmp") && fs::file_size(folder.file("backup/" + name), ec) > 0 && !ec)
                        return true;
                }
                return false;
            },
            30s);
    }

    bool waitForFile(const std::string& path) {
        return WaitUntil([&] { return fileExists(path); }, 60s);
    }

    bool waitForTrace(const std::string& message) {
        return WaitUntil(
            [&] {
                const std::vector<std::string> messages = folder.traceMessages();
                return std::find(messages.begin(), messages.end(), message) != messages.end();
            },
            60s);
    }

    // Starts the program as the case says, does what its trigger says while the run works, and returns the
    // program's exit code (-1 when it did not end within the bound).
    int runCase(const FaultCase& c, const TGBAKTask& task, const ServiceClock& clock) {
        SchedulerOptions options;
        options.GBAKFldr = gbakFolder(c.gbak);
        options.Trace = true;
        folder.writeConfiguration(task, options);
        std::vector<std::string> argv = {folder.program()};
        std::vector<std::string> extra;
        std::unique_ptr<DatagramSocket> notify;
        if (c.mode != Mode::Run)
            extra.push_back(clock.environment());
        if (c.mode == Mode::Run)
            argv.insert(argv.end(), {"/run", "1"});
        else if (c.mode == Mode::Pass)
            argv.push_back("/pass");
        else {
            notify = std::make_unique<DatagramSocket>(folder.file("notify.sock"));
            extra.push_back("NOTIFY_SOCKET=" + folder.file("notify.sock"));
            // In the sanitizer build, the service that ends right after a run that zipped with a password shows
            // libcrypto's per-thread allocations as leaks; they are still printed, but do not make the exit code.
            extra.push_back("LSAN_OPTIONS=exitcode=0");
            if (c.stopGraceMs)
                extra.push_back("QUORVEL_TEST_STOP_GRACE_MS=" + std::to_string(*c.stopGraceMs));
        }
        ChildProgram program(argv, ChildEnvironment(extra), folder.file("program.out"), folder.file("program.out.err"));
        if (notify) {
            EXPECT_TRUE(notify->waitForLine("READY=1", 20s));
        }
        switch (c.trigger) {
        case Trigger::None:
            break;
        case Trigger::KillGbakWhileWriting:
        case Trigger::StopWhileWriting:
        case Trigger::HangUpWhileWriting:
            EXPECT_TRUE(waitForTemporaryBackup()) << "no temporary backup appeared";
            standInGbak = std::atoi(readFile(folder.file("gbak-folder/gbak.pid")).c_str());
            if (c.trigger == Trigger::KillGbakWhileWriting && standInGbak > 0)
                ::kill(standInGbak, SIGKILL);
            else
                program.signal(c.trigger == Trigger::HangUpWhileWriting ? SIGHUP : SIGTERM);
            break;
        case Trigger::StopWhileZipping:
            EXPECT_TRUE(waitForTrace("Trying to zip backup file.")) << "the zip step did not start";
            program.signal(SIGTERM);
            break;
        case Trigger::StopWhileVerifying:
            EXPECT_TRUE(waitForFile(folder.file("gbak-folder/restore.pid"))) << "the test restore did not start";
            program.signal(SIGTERM);
            break;
        }
        if (c.mode == Mode::Service && c.trigger == Trigger::None)
            ADD_FAILURE() << "a service case needs a trigger that stops the service";
        return program.waitExit(90s).value_or(-1);
    }

    std::unique_ptr<PeerProcess> ftp, smtp;
    // Declared after the folder: unmounted before the folder is removed.
    TestMount backupMount, mirrorMount;
};

TEST_P(FaultMatrixTest, ErrorsAreRecordedAndNothingOfTheEarlierRunsIsLost) {
    const FaultCase& c = GetParam();
    // The pass and the service run the test build on a clock at the start of the minute the task is due in.
    const ServiceClock clock(5);
    const LocalMinute now = c.mode == Mode::Run ? MinutesFromNow(0) : clock.minute();
    TGBAKTask task = folder.task(now.hour, now.minute);
    task.AfterExecute = "/usr/bin/touch " + folder.file("after-ran");
    if (c.missingDatabase)
        task.Database = folder.file("missing.fdb");
    task.VerifyRestore = c.verifyRestore;
    ASSERT_NO_FATAL_FAILURE(startPeers(c, task));
    if (c.disk == Disk::MirrorGone)
        task.MirrorFldr = folder.file("mirror");

    EXPECT_EQ(runCase(c, task, clock), c.exitCode);

    // The error log holds exactly the case's errors, and the trace shows the steps that met them.
    const std::vector<std::string> errors = folder.errorMessages();
    EXPECT_EQ(errors.size(), c.errors.size()) << "Error_1.log:\n" << joined(errors);
    for (size_t i = 0; i < std::min(errors.size(), c.errors.size()); ++i)
        EXPECT_TRUE(matches(c.errors[i], errors[i]))
            << "error " << i << ": " << errors[i] << "\nexpected: " << c.errors[i];
    const std::vector<std::string> trace = folder.traceMessages();
    auto at = trace.begin();
    for (const std::string& expected : c.traced) {
        at = std::find_if(at, trace.end(), [&](const std::string& message) { return matches(expected, message); });
        EXPECT_NE(at, trace.end()) << "not traced (in this order): " << expected;
        if (at == trace.end())
            break;
    }
    EXPECT_EQ(fileExists(folder.file("after-ran")), c.afterExecuteRuns) << "AfterExecute ran?";

    // Nothing of the earlier runs is lost or changed, no temporary or partial file is left in the folders,
    // and no program of the run outlives it.
    for (const std::string& path : c.kept) {
        ASSERT_TRUE(before.count(path)) << "the case keeps a file it did not have: " << path;
        EXPECT_TRUE(readFile(folder.file(path)) == before.at(path)) << "changed or lost: " << path;
    }
    for (const char* place : {"backup", "mirror", "mirror-gone"})
        for (const std::string& name : filesIn(folder.file(place)))
            EXPECT_TRUE(!name.ends_with(".tmp") && !name.starts_with(".")) << "left behind: " << place << "/" << name;
    EXPECT_TRUE(folder.programsLeft().empty()) << "still running: " << folder.programsLeft().front().second;
    if (c.alsoCheck)
        c.alsoCheck(*this);
}

const std::string Ended = "GBAK execution step: GBAK.EXE was ended because the program is stopping. The incomplete "
                          "backup was removed and the previous backup was kept.";
const std::string NoTemporaryFile = "Rename step: Temporary backup file not found. Possible Interbase engine stopped, "
                                    "security problem or GBAK execution error.";

std::vector<FaultCase> faultCases() {
    std::vector<FaultCase> cases;
    auto add = [&](FaultCase c) { cases.push_back(std::move(c)); };
    add({.name = "GbakCannotStart",
         .gbak = Gbak::Missing,
         .errors = {"GBAK execution step: Error 2. Possible GBAK installation problem or path error."},
         .traced = {"Can't execute GBAK.EXE.", "AfterExecute program ended.", "Errors log wrote."},
         .kept = AllPrevious});
    add({.name = "GbakExitsWithoutWriting",
         .missingDatabase = true,
         .errors = {NoTemporaryFile},
         .traced = {"GBAK.EXE execution ended.", "GBAK.EXE didn't write a backup file.",
                    "Log file information completed.", "AfterExecute program ended."},
         .kept = AllPrevious});
    add({.name = "GbakKilledMidBackup",
         .gbak = Gbak::Slow,
         .trigger = Trigger::KillGbakWhileWriting,
         .errors = {"GBAK execution step: GBAK.EXE failed with exit code 137. The incomplete backup was removed and "
                    "the previous backup was kept."},
         .traced = {"GBAK.EXE execution ended.", "GBAK.EXE failed with exit code 137; temporary backup file removed.",
                    "AfterExecute program ended."},
         .kept = AllPrevious});
    add({.name = "BackupFolderWritableByAll",
         .disk = Disk::BackupShared,
         .errors = {"GBAK execution step: Backup folder \"*/backup\" may be written by other users (write "
                    "permission for group or others without the sticky bit), who could replace the backup while it "
                    "is made. GBAK.EXE not run."},
         .traced = {"Backup folder may be written by other users.", "Errors log wrote."},
         .kept = AllPrevious,
         .afterExecuteRuns = false});
    add({.name = "GbakWritesAnEmptyBackup",
         .gbak = Gbak::Empty,
         .errors = {"GBAK execution step: GBAK.EXE ended without error but wrote an empty backup file. The empty file "
                    "was removed and the previous backup was kept."},
         .traced = {"GBAK.EXE execution ended.",
                    "GBAK.EXE ended without error but wrote an empty backup file; temporary backup file removed.",
                    "Log file information completed.", "AfterExecute program ended."},
         .kept = AllPrevious});
    add({.name = "SlotArchiveDamaged",
         .disk = Disk::ArchiveDamaged,
         .exitCode = 0,
         .traced = {"Trying to zip backup file.",
                    "The zip file in the slot can't be read (Not a zip archive); a new one takes its place.",
                    "Zip wrote.", "Backup file mirrored."},
         .kept = {"mirror/" + Slot, "ftp-home/offsite/" + Slot + ".zip"},
         .alsoCheck = [](FaultMatrixTest& t) { t.expectNewArchiveDelivered(); }});
    add({.name = "BackupFolderFillsDuringGbak",
         .disk = Disk::BackupFullForGbak,
         .errors = {NoTemporaryFile},
         .traced = {"GBAK.EXE execution ended.", "GBAK.EXE didn't write a backup file.", "AfterExecute program ended."},
         .kept = AllPrevious});
    add({.name = "BackupFolderFillsDuringZip",
         .disk = Disk::BackupFullForZip,
         .errors = {"Zip step: Error zipping backup file. Possible file corrupted or security problem."},
         .traced = {"Trying to zip backup file.", "Zip not wrote.", "Zip error: *", "Backup file mirrored.",
                    "AfterExecute program ended."},
         .kept = {"backup/" + Slot + ".zip", "mirror/" + Slot + ".zip", "ftp-home/offsite/" + Slot + ".zip"},
         .alsoCheck = [](FaultMatrixTest& t) {
             // The new backup stays unzipped, complete, and is what the mirror received.
             const std::string backup = t.folder.file("backup/" + Slot);
             EXPECT_EQ(readFile(t.folder.file("mirror/" + Slot)), readFile(backup));
             const Status restored = firebird::restoreBackup(backup, t.folder.file("restored.fdb"));
             EXPECT_TRUE(restored) << restored.error();
         }});
    add({.name = "MirrorFolderFills",
         .disk = Disk::MirrorFull,
         .errors = {"Mirror step: Error executing mirror. Error: No space left on device"},
         .traced = {"Zip wrote.", "Can't mirror backup file. Error: No space left on device",
                    "AfterExecute program ended."},
         .kept = {"mirror/" + Slot, "mirror/" + Slot + ".zip"}});
    add({.name = "MirrorFolderVanishes",
         .disk = Disk::MirrorGone,
         .errors = {"Mirror step: Error executing mirror. Error: No such file or directory"},
         .traced = {"Zip wrote.", "Can't mirror backup file. Error: No such file or directory"},
         .kept = {"mirror-gone/" + Slot, "mirror-gone/" + Slot + ".zip"},
         .alsoCheck = [](FaultMatrixTest& t) { EXPECT_FALSE(fileExists(t.folder.file("mirror"))); }});
    add({.name = "MirrorFolderReadOnly",
         .disk = Disk::MirrorReadOnly,
         .errors = {"Mirror step: Error executing mirror. Error: Read-only file system"},
         .traced = {"Zip wrote.", "Can't mirror backup file. Error: Read-only file system"},
         .kept = {"mirror/" + Slot, "mirror/" + Slot + ".zip"}});
    add({.name = "FtpServerDropsMidUpload",
         .ftpServer = {"elradfmw", "--break-uploads-after", "65536"},
         .errors = {"FTP transfer: Error server respond: *"},
         .traced = {"Backup file mirrored.", "Trying to mirror backup file to FTP server.",
                    "FTP transfer: Error server respond: *", "Connection to FTP server closed"},
         .kept = {"mirror/" + Slot, "ftp-home/offsite/" + Slot + ".zip"},
         .alsoCheck = [](FaultMatrixTest& t) { t.expectNewArchiveDelivered(); }});
    add({.name = "FtpServerRefusesRenames",
         .ftpServer = {"elradmw"},
         .errors = {"FTP transfer: *The complete upload is kept on the server as " + Slot + ".zip.part."},
         .traced = {"Trying to mirror backup file to FTP server.", "Connection to FTP server closed"},
         .kept = {"mirror/" + Slot, "ftp-home/offsite/" + Slot + ".zip"},
         .alsoCheck = [](FaultMatrixTest& t) {
             t.expectNewArchiveDelivered();
             EXPECT_TRUE(readFile(t.folder.file("ftp-home/offsite/" + Slot + ".zip.part")) ==
                         readFile(t.folder.file("backup/" + Slot + ".zip")))
                 << "the complete upload is not kept under the temporary name";
         }});
    // Encrypted off-site copies: an untrusted certificate or a changed host key is recorded and the older remote
    // copy stays; a protected data connection cut mid-way never replaces it.
    add({.name = "FtpsServerWithUntrustedCertificate",
         .ftpServer = {"elradfmw"},
         .offsite = Offsite::FtpsUntrusted,
         .errors = {"FTP Connection: Error server respond: *certificate*. Backup file not mirrored to FTP server."},
         .traced = {"Trying to connect to FTP server", "FTP Connection: Error server respond: *certificate*"},
         .kept = {"mirror/" + Slot, "ftp-home/offsite/" + Slot + ".zip"},
         .alsoCheck = [](FaultMatrixTest& t) {
             t.expectNewArchiveDelivered();
             EXPECT_FALSE(fileExists(t.folder.file("ftp-home/offsite/" + Slot + ".zip.part")));
         }});
    add({.name = "FtpsServerDropsMidUpload",
         .ftpServer = {"elradfmw", "--break-uploads-after", "65536"},
         .offsite = Offsite::Ftps,
         .errors = {"FTP transfer: Error server respond: *"},
         .traced = {"FTP Connection: Success", "Trying to mirror backup file to FTP server.",
                    "FTP transfer: Error server respond: *", "Connection to FTP server closed"},
         .kept = {"mirror/" + Slot, "ftp-home/offsite/" + Slot + ".zip"},
         .alsoCheck = [](FaultMatrixTest& t) { t.expectNewArchiveDelivered(); }});
    add({.name = "SftpServerWithChangedHostKey",
         .offsite = Offsite::SftpChangedHostKey,
         .errors = {"FTP Connection: Error server respond: The server's host key SHA256:* does not match the "
                    "pinned host key SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU. Backup file not mirrored "
                    "to FTP server."},
         .traced = {"Trying to connect to FTP server", "FTP Connection: Error server respond: *"},
         .kept = {"mirror/" + Slot, "ftp-home/offsite/" + Slot + ".zip"},
         .alsoCheck = [](FaultMatrixTest& t) {
             t.expectNewArchiveDelivered();
             EXPECT_EQ(t.sshd->output().find("Accepted"), std::string::npos) << "logged in to an untrusted server";
         }});
    add({.name = "SmtpServerClosesAfterEhlo",
         .smtpClosesAfterEhlo = true,
         // The error log's own e-mail fails too, and that failure is added to the error log.
         .errors = {"E-mail log step: SMTP error sending log file. ERROR: *",
                    "E-mail log step: SMTP error sending log file. ERROR: *"},
         .traced = {"Trying to e-mail log file.", "Error sending message body. ERROR: *", "AfterExecute program ended.",
                    "Errors log wrote.", "Trying to e-mail Error log file.", "Error sending message body. ERROR: *"},
         .kept = {"mirror/" + Slot, "ftp-home/offsite/" + Slot + ".zip"},
         .alsoCheck = [](FaultMatrixTest& t) { t.expectNewArchiveDelivered(); }});
    add({.name = "ServiceStoppedDuringBackup",
         .mode = Mode::Service,
         .gbak = Gbak::Slow,
         .trigger = Trigger::StopWhileWriting,
         .exitCode = 0,
         .errors = {Ended, "*AfterExecute program not run: the program is stopping."},
         .traced = {"GBAK.EXE was ended because the program is stopping; temporary backup file removed.",
                    "AfterExecute program not run: the program is stopping.", "Errors log wrote."},
         .kept = AllPrevious,
         .afterExecuteRuns = false});
    add({.name = "ServiceStoppedDuringZip",
         .mode = Mode::Service,
         .gbak = Gbak::Random,
         .trigger = Trigger::StopWhileZipping,
         .exitCode = 0,
         .errors = {"*AfterExecute program not run: the program is stopping."},
         .traced = {"Zip wrote.", "Backup file mirrored.", "AfterExecute program not run: the program is stopping.",
                    "Errors log wrote."},
         .kept = {"mirror/" + Slot, "ftp-home/offsite/" + Slot + ".zip"},
         .afterExecuteRuns = false,
         .stopGraceMs = 0, // the zip must not end within the grace
         .alsoCheck = [](FaultMatrixTest& t) { t.expectNewArchiveDelivered(); }});
    add({.name = "ServiceStoppedDuringTestRestore",
         .mode = Mode::Service,
         .gbak = Gbak::StalledRestore,
         .trigger = Trigger::StopWhileVerifying,
         .verifyRestore = true,
         .exitCode = 0,
         .errors = {"Verify step: Test restore ended because the program is stopping. The backup was kept unverified.",
                    "*AfterExecute program not run: the program is stopping."},
         .traced = {"Trying to verify the backup by a test restore.",
                    "Test restore ended because the program is stopping.", "Zip wrote.", "Backup file mirrored."},
         .kept = {"mirror/" + Slot, "ftp-home/offsite/" + Slot + ".zip"},
         .afterExecuteRuns = false,
         .alsoCheck = [](FaultMatrixTest& t) {
             // A stop is no verdict on the backup: the summary, the status file and /status say the restore was
             // stopped, not that it failed.
             const std::string runLog = readFile(t.folder.file("logs/sales.log"));
             EXPECT_NE(runLog.find("Test restore stopped after "), std::string::npos) << runLog;
             EXPECT_EQ(runLog.find("Test restore failed"), std::string::npos) << runLog;
             const std::string status = readFile(t.folder.file("QUORVEL.STATUS"));
             EXPECT_NE(status.find("Verify=Stopped"), std::string::npos) << status;
             EXPECT_NE(status.find("Result=Stopped"), std::string::npos) << status;
             for (const std::string form : {"", "json"}) {
                 std::vector<std::string> argv = {t.folder.program(), "/status"};
                 if (!form.empty())
                     argv.push_back(form);
                 std::string output;
                 firebird::runProgram(argv, {}, &output);
                 const std::string expected = form.empty() ? " verify Stopped" : "\"verify\":\"Stopped\"";
                 EXPECT_NE(output.find(expected), std::string::npos) << output;
                 EXPECT_EQ(output.find("Failed"), std::string::npos) << output;
             }
         }});
    add({.name = "HangUpDuringPass",
         .mode = Mode::Pass,
         .gbak = Gbak::Slow,
         .trigger = Trigger::HangUpWhileWriting,
         .errors = {Ended, "*AfterExecute program not run: the program is stopping."},
         .traced = {"GBAK.EXE was ended because the program is stopping; temporary backup file removed."},
         .kept = AllPrevious,
         .afterExecuteRuns = false});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::ValuesIn(faultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
