#include "core/ConfigWriter.h"
#include "core/ProfileStore.h"
#include "core/ProgramFolder.h"
#include "core/Scrambler.h"
#include "core/TaskForm.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Every key of a task section in its written order, listed by hand.
const std::vector<std::string> AllTaskKeys = {"Database",
                                              "UserName",
                                              "UserName64",
                                              "Password",
                                              "Password64",
                                              "File",
                                              "Device",
                                              "LocalFldr",
                                              "MirrorFldr",
                                              "Zipped",
                                              "ZIPpass64",
                                              "FTPMirror1",
                                              "Plain",
                                              "Preserved",
                                              "Smart",
                                              "Monday",
                                              "Tuesday",
                                              "Wednesday",
                                              "Thursday",
                                              "Friday",
                                              "Saturday",
                                              "Sunday",
                                              "UnlimitedPlainSet",
                                              "FTPhost",
                                              "FTPport",
                                              "FTPuser64",
                                              "FTPpass64",
                                              "FTPfolder",
                                              "FTPpassive",
                                              "DeviceName",
                                              "UseServiceManager",
                                              "Compressed",
                                              "Garbage",
                                              "Checksum",
                                              "Limbo",
                                              "Metadata",
                                              "Transportable",
                                              "Priority",
                                              "LogFile",
                                              "EMailError",
                                              "Summary",
                                              "LogFileName",
                                              "EMail",
                                              "ZipLogFile",
                                              "Address",
                                              "SMTP",
                                              "SMTPport",
                                              "SMTPuser",
                                              "SMTPuser64",
                                              "SMTPpass",
                                              "SMTPpass64",
                                              "EmailSubject",
                                              "MailSecurity",
                                              "Time",
                                              "Minute",
                                              "BeforeExecute",
                                              "AfterExecute",
                                              "SkipData",
                                              "UseISC_USER",
                                              "UseISC_PASSWORD",
                                              "Enabled"};

std::vector<std::string> without(std::vector<std::string> keys, const std::vector<std::string>& gone) {
    std::erase_if(keys, [&](const std::string& k) { return std::find(gone.begin(), gone.end(), k) != gone.end(); });
    return keys;
}

TGBAKTask fullTask() {
    TGBAKTask t;
    t.Database = "server:/data/sales.fdb";
    t.UserName = "SYSDBA";
    t.Password = "masterkey";
    t.File = true;
    t.LocalFldr = "/backup";
    t.MirrorFldr = "/mirror";
    t.Device = false;
    t.DeviceName = "/dev/st0"; // not kept for a file target
    t.Zipped = true;
    t.ZIPpass = "zip secret";
    t.FTPMirror1 = true;
    t.Plain = true;
    t.Preserved = 12;
    t.Monday = t.Wednesday = t.Friday = t.Sunday = true;
    t.UnlimitedPlainSet = true;
    t.FTPhost = "ftp.example.org";
    t.FTPport = 2121;
    t.FTPuser = "ftpuser";
    t.FTPpass = "ftppass";
    t.FTPfolder = "/in";
    t.FTPpassive = true;
    t.Compressed = t.Limbo = true;
    t.Priority = 2;
    t.LogFile = true;
    t.Summary = false;
    t.LogFileName = "/var/log/sales.log";
    t.EMail = true;
    t.ZipLogFile = true;
    t.Address = "dba@example.org";
    t.SMTP = "mail.example.org";
    t.SMTPport = 587;
    t.SMTPuser = "mailer";
    t.SMTPpass = "mailpass";
    t.EmailSubject = "Sales backup";
    t.MailSecurity = 2;
    t.Time = 22;
    t.Minute = 5;
    t.BeforeExecute = "/usr/local/bin/before";
    t.AfterExecute = "/usr/local/bin/after";
    t.SkipData = "LOG_.*";
    return t;
}

class ConfigWriter : public testing::Test {
protected:
    void SetUp() override { setProgramFolder(dir.path()); }
    void TearDown() override { setProgramFolder(""); }

    const ProfileSection& section(const std::string& name) {
        EXPECT_TRUE(store.load(path));
        const ProfileSection* s = store.find(name);
        EXPECT_NE(s, nullptr) << name;
        static const ProfileSection none;
        return s ? *s : none;
    }

    TempDir dir;
    std::string path = dir.file("QUORMAN.CFG");
    ProfileStore store;
    TaskList tasks;
    std::vector<std::string> notices;
    EmptyListNotice notice = [this](const std::string& m) { notices.push_back(m); };
};

TEST_F(ConfigWriter, FileTargetTaskRoundTripsWithEveryKeyInOrder) {
    ASSERT_TRUE(WriteTask(path, "1", fullTask(), ConfigContext{}));
    EXPECT_EQ(section("Task1").keyNames(), AllTaskKeys);
    const TaskList loaded = LoadTasks(path, IscCredentials{});
    ASSERT_EQ(loaded.size(), 1u);
    TGBAKTask expected = fullTask();
    expected.DeviceName.clear();
    expected.Enabled = true; // a new section is written enabled
    EXPECT_EQ(loaded[0].task, expected);
    EXPECT_EQ(section("Task1").readString("SMTPport"), "587");
}

TEST_F(ConfigWriter, VerifyRestoreFollowsEnabledOnlyWhenOnAndOnlyForAFileTarget) {
    TGBAKTask t = fullTask();
    t.VerifyRestore = true;
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    std::vector<std::string> withVerify = AllTaskKeys;
    withVerify.push_back("VerifyRestore");
    EXPECT_EQ(section("Task1").keyNames(), withVerify);
    EXPECT_TRUE(LoadTasks(path, IscCredentials{})[0].task.VerifyRestore);

    t.File = false;
    t.Device = true;
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    EXPECT_FALSE(section("Task1").hasKey("VerifyRestore"));
    EXPECT_FALSE(LoadTasks(path, IscCredentials{})[0].task.VerifyRestore);
}

// The keys of encrypted uploads follow the classic keys only in sections that use them, so sections of plain FTP
// tasks stay as they were; the passphrase is scrambled like the other secrets.
TEST_F(ConfigWriter, EncryptedUploadKeysAreWrittenOnlyWhenSet) {
    TGBAKTask t = fullTask();
    t.FTPSecurity = 3;
    t.FTPCAFile = "/etc/ssl/extra-ca.pem";
    t.SFTPHostKey = "SHA256:mMOkmHekuNZ6FIK1mEYjFviM/wPb4YfGLof2AnXUWa8";
    t.SFTPKeyFile = "/root/.ssh/backup_ed25519";
    t.SFTPKeyPass = "key phrase";
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    std::vector<std::string> withSecurity = AllTaskKeys;
    withSecurity.insert(withSecurity.end(),
                        {"FTPSecurity", "FTPCAFile", "SFTPHostKey", "SFTPKeyFile", "SFTPKeyPass64"});
    EXPECT_EQ(section("Task1").keyNames(), withSecurity);
    EXPECT_EQ(section("Task1").readString("SFTPKeyPass64"), Scramble("key phrase", true));
    TGBAKTask loaded = LoadTasks(path, IscCredentials{})[0].task;
    EXPECT_EQ(loaded.FTPSecurity, 3);
    EXPECT_EQ(loaded.FTPCAFile, t.FTPCAFile);
    EXPECT_EQ(loaded.SFTPHostKey, t.SFTPHostKey);
    EXPECT_EQ(loaded.SFTPKeyFile, t.SFTPKeyFile);
    EXPECT_EQ(loaded.SFTPKeyPass, "key phrase");

    // Back to plain FTP: the section is written as a plain FTP task's, which reads back as one.
    t.FTPSecurity = 0;
    t.FTPCAFile = t.SFTPHostKey = t.SFTPKeyFile = t.SFTPKeyPass = "";
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    EXPECT_EQ(section("Task1").keyNames(), AllTaskKeys);
    EXPECT_EQ(LoadTasks(path, IscCredentials{})[0].task.FTPSecurity, 0);

    // A device target has none of them.
    t = fullTask();
    t.File = false;
    t.Device = true;
    t.FTPSecurity = 1;
    t.FTPCAFile = "/etc/ssl/extra-ca.pem";
    ASSERT_TRUE(WriteTask(path, "3", t, ConfigContext{}));
    EXPECT_FALSE(section("Task3").hasKey("FTPSecurity"));
    EXPECT_FALSE(section("Task3").hasKey("FTPCAFile"));
}

// The ping and webhook URLs follow the classic keys only when set, scrambled (they may hold credentials); they
// load back as written, through the service's reader and the properties form alike, and a cleared one is
// written empty rather than left behind.
TEST_F(ConfigWriter, NotifyUrlsAreStoredScrambledOnlyWhenSet) {
    TGBAKTask t = fullTask();
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    EXPECT_EQ(section("Task1").keyNames(), AllTaskKeys);

    t.PingURL = "https://user:secret@hc.example/ping/1";
    t.WebhookURL = "http://127.0.0.1:8080/hook";
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    std::vector<std::string> withUrls = AllTaskKeys;
    withUrls.insert(withUrls.end(), {"PingURL64", "WebhookURL64"});
    EXPECT_EQ(section("Task1").keyNames(), withUrls);
    EXPECT_EQ(section("Task1").readString("PingURL64"), Scramble(t.PingURL, true));
    EXPECT_EQ(section("Task1").readString("PingURL64").find("secret"), std::string::npos);
    const TGBAKTask loaded = LoadTasks(path, IscCredentials{})[0].task;
    EXPECT_EQ(loaded.PingURL, t.PingURL);
    EXPECT_EQ(loaded.WebhookURL, t.WebhookURL);
    TaskForm form;
    ReadTaskSection(&section("Task1"), form);
    EXPECT_EQ(form.task.PingURL, t.PingURL);
    EXPECT_EQ(form.task.WebhookURL, t.WebhookURL);

    t.PingURL.clear();
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    EXPECT_EQ(LoadTasks(path, IscCredentials{})[0].task.PingURL, "");
    EXPECT_EQ(LoadTasks(path, IscCredentials{})[0].task.WebhookURL, t.WebhookURL);
}

// The S3 keys follow the older ones, only when in use; both keys are stored scrambled and read back as typed.
TEST_F(ConfigWriter, S3KeysFollowOnlyWhenSetWithScrambledKeys) {
    TGBAKTask t = fullTask();
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    EXPECT_EQ(section("Task1").keyNames(), AllTaskKeys) << "a task without S3 gets no S3 key";

    t.S3Upload = true;
    t.S3Endpoint = "https://s3.eu-central-1.amazonaws.com";
    t.S3Region = "eu-central-1";
    t.S3Bucket = "firm-backups";
    t.S3Prefix = "sales/";
    t.S3AccessKey = "AKIAEXAMPLEKEY01";
    t.S3SecretKey = "wJalr/XUtn+FEMI=K7";
    t.S3PathStyle = true;
    t.S3CAFile = "/etc/ssl/private-ca.pem";
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    std::vector<std::string> withS3 = AllTaskKeys;
    for (const char* key : {"S3Upload", "S3Endpoint", "S3Region", "S3Bucket", "S3Prefix", "S3AccessKey64",
                            "S3SecretKey64", "S3PathStyle", "S3CAFile"})
        withS3.push_back(key);
    EXPECT_EQ(section("Task1").keyNames(), withS3);
    const std::string file = readFile(path);
    EXPECT_EQ(file.find(t.S3SecretKey), std::string::npos) << "secret key stored in clear";
    EXPECT_EQ(file.find(t.S3AccessKey), std::string::npos) << "access key stored in clear";
    TGBAKTask loaded = LoadTasks(path, IscCredentials{})[0].task;
    loaded.Enabled = t.Enabled;
    loaded.DeviceName = t.DeviceName;
    EXPECT_EQ(loaded, t);

    // The manager's properties dialog rewrites the whole section from its form: the S3 settings go through it.
    TaskForm form = NewTaskForm();
    ReadTaskSection(&section("Task1"), form);
    ASSERT_TRUE(WriteTask(path, "1", TaskToSave(form), ConfigContext{}));
    EXPECT_EQ(section("Task1").keyNames(), withS3);
    TGBAKTask reloaded = LoadTasks(path, IscCredentials{})[0].task;
    reloaded.Enabled = t.Enabled;
    reloaded.DeviceName = t.DeviceName;
    EXPECT_EQ(reloaded, t);
}

TEST_F(ConfigWriter, DeviceTargetClearsFileGroupAndOmitsZipPassword) {
    TGBAKTask t = fullTask();
    t.File = false;
    t.Device = true;
    ASSERT_TRUE(WriteTask(path, "2", t, ConfigContext{}));
    const ProfileSection& s = section("Task2");
    EXPECT_EQ(s.keyNames(), without(AllTaskKeys, {"ZIPpass64"}));
    for (const char* day : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"})
        EXPECT_EQ(s.readString(day), "0") << day;
    for (const char* key : {"LocalFldr", "MirrorFldr", "FTPhost", "FTPuser64", "FTPpass64", "FTPfolder"})
        EXPECT_EQ(s.readString(key, "absent"), "") << key;
    for (const char* key : {"Zipped", "FTPMirror1", "Plain", "Preserved", "Smart", "UnlimitedPlainSet", "FTPpassive"})
        EXPECT_EQ(s.readString(key), "0") << key;
    EXPECT_EQ(s.readString("FTPport"), "21");
    EXPECT_EQ(s.readString("DeviceName"), "/dev/st0");
}

TEST_F(ConfigWriter, MailNotInUseWritesEmptySettingsWithoutBase64Keys) {
    TGBAKTask t = fullTask();
    t.EMail = false;
    t.EMailError = false;
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    const ProfileSection& s = section("Task1");
    EXPECT_EQ(s.keyNames(), without(AllTaskKeys, {"SMTPuser64", "SMTPpass64"}));
    for (const char* key : {"Address", "SMTP", "SMTPuser", "SMTPpass", "EmailSubject"})
        EXPECT_EQ(s.readString(key, "absent"), "") << key;
    EXPECT_EQ(s.readString("SMTPport"), "25");
    EXPECT_EQ(s.readString("MailSecurity"), "0");
    EXPECT_EQ(s.readString("EMail"), "0");
    // The error e-mail alone keeps the settings.
    t.EMailError = true;
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    EXPECT_EQ(section("Task1").keyNames(), AllTaskKeys);
    EXPECT_EQ(section("Task1").readString("SMTP"), "mail.example.org");
}

TEST_F(ConfigWriter, TypedSmtpPortIsWrittenAsTypedWhileMailIsInUse) {
    TGBAKTask t = fullTask();
    t.SMTPportText = "abc";
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    EXPECT_EQ(section("Task1").keyNames(), AllTaskKeys);
    EXPECT_EQ(section("Task1").readString("SMTPport"), "abc");
    EXPECT_EQ(LoadTasks(path, IscCredentials{})[0].task.SMTPport, 25); // a run reads the integer
    t.EMail = false;
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    EXPECT_EQ(section("Task1").readString("SMTPport"), "25");
}

TEST_F(ConfigWriter, LogNotInUseAndPlanDependentValues) {
    TGBAKTask t = fullTask();
    t.LogFile = false;
    t.EMailError = true;
    t.Plain = false;
    t.Smart = true;
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    const ProfileSection& s = section("Task1");
    EXPECT_EQ(s.readString("Summary"), "0");
    EXPECT_EQ(s.readString("LogFileName", "absent"), "");
    EXPECT_EQ(s.readString("EMail"), "0");
    EXPECT_EQ(s.readString("ZipLogFile"), "0");
    EXPECT_EQ(s.readString("Preserved"), "0");
    EXPECT_EQ(s.readString("UnlimitedPlainSet"), "0");
    EXPECT_EQ(s.readString("Smart"), "1");

    t = fullTask();
    t.Summary = true; // a summary-only log is never zipped
    ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
    EXPECT_EQ(section("Task1").readString("ZipLogFile"), "0");
}

TEST_F(ConfigWriter, RawCredentialIsWrittenOnlyWhenItSurvivesALine) {
    TGBAKTask t = fullTask();
    for (int i = 0; i < 200; ++i) {
        t.Password = "p" + std::to_string(i);
        const std::string raw = Scramble(t.Password, false);
        ASSERT_TRUE(WriteTask(path, "1", t, ConfigContext{}));
        const ProfileSection& s = section("Task1");
        EXPECT_EQ(s.readString("Password"), SurvivesProfileLine(raw) ? raw : "") << i;
        EXPECT_EQ(LoadTasks(path, IscCredentials{})[0].task.Password, t.Password);
    }
    const std::string text = readFile(path);
    ProfileStore reparsed;
    reparsed.parse(text);
    EXPECT_EQ(reparsed.text(), text);
    EXPECT_EQ(reparsed.sectionNames(), std::vector<std::string>{"Task1"});
}

TEST_F(ConfigWriter, EditedTaskKeepsItsEnabledStateAndMovesToTheEnd) {
    ASSERT_TRUE(writeFile(path, "[Task1]\nEnabled=0\n[Task2]\nDatabase=x\n[Task3]\n"));
    ASSERT_TRUE(WriteTask(path, "1", fullTask(), ConfigContext{}));
    ASSERT_TRUE(WriteTask(path, "2", fullTask(), ConfigContext{}));
    EXPECT_EQ(section("Task1").readString("Enabled"), "0");
    EXPECT_EQ(section("Task2").readString("Enabled"), "1"); // missing key counts as enabled here
    EXPECT_EQ(store.sectionNames(), (std::vector<std::string>{"Task3", "Task1", "Task2"}));
}

TEST_F(ConfigWriter, LineBreakInATextIsRefusedAndNothingIsWritten) {
    ASSERT_TRUE(writeFile(path, "[Task1]\nDatabase=a\n"));
    TGBAKTask t = fullTask();
    t.Database = "a\nEnabled=1";
    EXPECT_FALSE(WriteTask(path, "1", t, ConfigContext{}));
    EXPECT_EQ(readFile(path), "[Task1]\nDatabase=a\n");
}

TEST_F(ConfigWriter, CopyDuplicatesKeysInOrderWithStoredValues) {
    const std::string task3 =
        "[Task3]\nDatabase= \"/db/x.fdb\" \nUserName64=" + Scramble("u", true) + "\nzipped=1\nCustom=kept\nEnabled=0\n";
    ASSERT_TRUE(writeFile(path, "[Task1]\nEnabled=1\n" + task3 + "[Task7]\n"));
    int32_t copy = 0;
    ASSERT_TRUE(CopyTask(path, "3", ConfigContext{}, tasks, notice, copy));
    EXPECT_EQ(copy, 8);
    const ProfileSection& source = section("Task3");
    const std::vector<std::string> keys = source.keyNames();
    const ProfileSection& target = *store.find("Task8");
    EXPECT_EQ(target.keyNames(), keys);
    for (const auto& key : keys)
        EXPECT_EQ(target.readString(key), source.readString(key)) << key;
    EXPECT_EQ(target.readString("Database"), "/db/x.fdb");
    EXPECT_NE(readFile(path).find(task3 + "[Task7]\n[Task8]\n"), std::string::npos);
    ASSERT_EQ(tasks.size(), 4u);
    EXPECT_EQ(tasks[3].number, "8");
    EXPECT_EQ(tasks[3].task, tasks[1].task);
}

TEST_F(ConfigWriter, CopyOrToggleOfAMissingTaskIsAnError) {
    ASSERT_TRUE(writeFile(path, "[Task1]\n"));
    int32_t copy = 0;
    EXPECT_FALSE(CopyTask(path, "5", ConfigContext{}, tasks, notice, copy));
    EXPECT_FALSE(ToggleTask(path, "5", ConfigContext{}, tasks, notice));
    EXPECT_EQ(readFile(path), "[Task1]\n");
}

TEST_F(ConfigWriter, ToggleOfAMissingEnabledWritesOne) {
    ASSERT_TRUE(writeFile(path, "[Task1]\nDatabase=a\n\n[Task2]\n"));
    ASSERT_TRUE(ToggleTask(path, "1", ConfigContext{}, tasks, notice));
    EXPECT_EQ(readFile(path), "[Task1]\nDatabase=a\nEnabled=1\n\n[Task2]\n");
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_TRUE(tasks[0].task.Enabled);
    ASSERT_TRUE(ToggleTask(path, "1", ConfigContext{}, tasks, notice));
    EXPECT_EQ(readFile(path), "[Task1]\nDatabase=a\nEnabled=0\n\n[Task2]\n");
    EXPECT_FALSE(tasks[0].task.Enabled);
}

TEST_F(ConfigWriter, NextTaskNumberAfterHighestAndAfterDelete) {
    int32_t n = 0;
    ASSERT_TRUE(NextTaskNumber(path, n)); // missing file
    EXPECT_EQ(n, 1);
    ASSERT_TRUE(writeFile(path, ""));
    ASSERT_TRUE(NextTaskNumber(path, n));
    EXPECT_EQ(n, 1);
    ASSERT_TRUE(writeFile(path, "[Options]\n[Task3]\n[Task10]\n"));
    ASSERT_TRUE(NextTaskNumber(path, n));
    EXPECT_EQ(n, 11);
    ASSERT_TRUE(DeleteTask(path, "10", ConfigContext{}, tasks, notice));
    ASSERT_TRUE(NextTaskNumber(path, n));
    EXPECT_EQ(n, 4);
    EXPECT_EQ(tasks.size(), 1u);
    ASSERT_TRUE(DeleteTask(path, "3", ConfigContext{}, tasks, notice));
    EXPECT_EQ(notices, std::vector<std::string>{"Backup tasks list empty."});
    EXPECT_EQ(readFile(path), "[Options]\n");
}

TEST_F(ConfigWriter, NextTaskNumberRefusesASectionWithoutDecimalNumber) {
    for (const char* name :
         {"MyTask5", "Taskabc", "Task", "Task0x10", "Task-1", "Task+3", "Task07", "Task 4", "Task2147483648"}) {
        ASSERT_TRUE(writeFile(path, std::string("[Task2]\n[") + name + "]\n"));
        int32_t n = -1;
        const Status status = NextTaskNumber(path, n);
        EXPECT_FALSE(status) << name;
        EXPECT_EQ(status.error(), "Section [" + std::string(name) +
                                      "] has no valid task number. A task number has digits only (0 to 2147483647), "
                                      "without sign, blanks or leading zero.");
        EXPECT_EQ(n, -1);
        EXPECT_FALSE(WriteNewTask(path, fullTask(), ConfigContext{}, n));
        int32_t copy = 0;
        EXPECT_FALSE(CopyTask(path, "2", ConfigContext{}, tasks, notice, copy));
        EXPECT_EQ(readFile(path), std::string("[Task2]\n[") + name + "]\n");
    }
}

TEST_F(ConfigWriter, NewTaskIsNumberedWrittenEnabledAndTraced) {
    ASSERT_TRUE(writeFile(path, "[Task3]\n"));
    int32_t n = 0;
    ASSERT_TRUE(WriteNewTask(path, fullTask(), ConfigContext{{true}, {}}, n));
    EXPECT_EQ(n, 4);
    EXPECT_EQ(section("Task4").readString("Enabled"), "1");
    const std::string trace = readFile(dir.file("Trace.log"));
    size_t at = 0;
    for (const char* m : {"Trying to assign next task Id number.", "Next task Id number assigned (#4).",
                          "Trying to save task #4 properties.", "Task #4 properties saved."}) {
        at = trace.find(std::string(" -> ") + m + "\n", at);
        ASSERT_NE(at, std::string::npos) << m << "\n" << trace;
    }
}

TEST_F(ConfigWriter, OptionsAreWrittenInPlaceWithScrambledProxyCredentials) {
    ASSERT_TRUE(writeFile(path, "[Options]\nToolBar=1\nTrace=0\nInfoRefresh=1\n[Task1]\n"));
    SchedulerOptions o;
    o.GBAKFldr = "/opt/firebird/bin";
    o.Trace = true;
    o.InfoRefresh = false; // not the options dialog's key
    o.ProxyUser = "pu";
    o.ProxyPass = "pp";
    o.MailCAFile = "/etc/ca.pem";
    ASSERT_TRUE(WriteOptions(path, o, ConfigContext{}));
    const ProfileSection& s = section("Options");
    EXPECT_EQ(s.keyNames(),
              (std::vector<std::string>{"ToolBar", "Trace", "InfoRefresh", "GBAKFldr", "Startup", "Mode", "EmailMode",
                                        "SenderEmail", "SenderName", "ProxyHost", "ProxyPort", "ProxyUser", "ProxyPass",
                                        "ProxyType", "FirstDayMonthlyBackup", "SmartSet12MonthBackup", "MailCAFile"}));
    EXPECT_EQ(s.readString("Trace"), "1");
    EXPECT_EQ(s.readString("InfoRefresh"), "1");
    EXPECT_EQ(s.readString("ProxyUser"), Scramble("pu", true));
    EXPECT_EQ(s.readString("MailCAFile"), "/etc/ca.pem");
    EXPECT_EQ(ReadServiceOptions(path).ProxyPass, "pp");
    // A cleared CA file is written empty; a file that never named one gets no key.
    o.MailCAFile.clear();
    ASSERT_TRUE(WriteOptions(path, o, ConfigContext{}));
    EXPECT_EQ(section("Options").value("MailCAFile"), std::optional<std::string>(""));
    ASSERT_TRUE(writeFile(path, "[Options]\n"));
    ASSERT_TRUE(WriteOptions(path, o, ConfigContext{}));
    EXPECT_FALSE(section("Options").value("MailCAFile"));
}

TEST_F(ConfigWriter, RefusedWriteKeepsTheFileAndNamesThePath) {
    ASSERT_TRUE(writeFile(path, "[Task1]\nEnabled=1\n"));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string message = "Unable to write to " + path;
    EXPECT_EQ(WriteTask(path, "1", fullTask(), ConfigContext{}).error(), message);
    EXPECT_EQ(ToggleTask(path, "1", ConfigContext{}, tasks, notice).error(), message);
    EXPECT_EQ(DeleteTask(path, "1", ConfigContext{}, tasks, notice).error(), message);
    EXPECT_EQ(WriteOptions(path, SchedulerOptions{}, ConfigContext{}).error(), message);
    EXPECT_EQ(WriteAppearance(path, Appearance{}, true, ConfigContext{}).error(), message);
    EXPECT_EQ(readFile(path), "[Task1]\nEnabled=1\n");
}

TEST_F(ConfigWriter, UnreadableFileIsNeverWrittenOver) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    const Status status = WriteOptions(path, SchedulerOptions{}, ConfigContext{});
    EXPECT_FALSE(status);
    EXPECT_NE(status.error().find("Unable to read"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

} // namespace
