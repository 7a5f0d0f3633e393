#include "core/Config.h"
#include "core/ConfigWriter.h"
#include "core/ProgramFolder.h"
#include "core/Scrambler.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

TGBAKTask fileTask() {
    TGBAKTask t;
    t.Database = "server:/data/sales.fdb";
    t.UserName = "SYSDBA";
    t.Password = "masterkey";
    t.File = true;
    t.LocalFldr = "/backup";
    t.MirrorFldr = "/mirror";
    t.DeviceName = "/dev/st0";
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
    t.UseServiceManager = t.Compressed = t.Garbage = t.Checksum = t.Limbo = t.Metadata = t.Transportable = true;
    t.Priority = 2;
    t.LogFile = true;
    t.EMailError = true;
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
    t.UseISC_USER = t.UseISC_PASSWORD = true;
    return t;
}

// A tape task with values typed into groups that are not in use: none of them reaches the file.
TGBAKTask deviceTask() {
    TGBAKTask t;
    t.Database = "/data/stock.fdb";
    t.UserName = "backup";
    t.Password = "tape82"; // its raw form ends in a line feed: stored empty
    t.Device = true;
    t.DeviceName = "/dev/nst0";
    t.LocalFldr = "/backup";
    t.Zipped = true;
    t.ZIPpass = "zip";
    t.Smart = true;
    t.Monday = t.Tuesday = true;
    t.FTPhost = "ftp.example.org";
    t.FTPport = 2121;
    t.FTPuser = "u";
    t.Priority = 1;
    t.LogFileName = "/var/log/stock.log";
    t.EMail = true;
    t.Address = "dba@example.org";
    t.SMTPport = 587;
    t.SMTPuser = "mailer";
    t.MailSecurity = 1;
    t.Time = 3;
    t.Minute = 30;
    return t;
}

TEST(GoldenFile, ManagerOperationsWriteTheReferenceFile) {
    if (ScrambleKey != 47073 || ScrambleMultiplier != 40503 || ScrambleAddend != 15471)
        GTEST_SKIP() << "the reference file holds credentials scrambled with the default constants";
    TempDir dir;
    setProgramFolder(dir.path());
    const std::string path = dir.file("QUORMAN.CFG");

    SchedulerOptions options;
    Appearance appearance;
    ASSERT_TRUE(ReadSchedulerOptions(path, {1920, 1080}, options, appearance));
    int32_t number = 0;
    ASSERT_TRUE(WriteNewTask(path, fileTask(), ConfigContext{}, number));
    EXPECT_EQ(number, 1);
    ASSERT_TRUE(WriteNewTask(path, deviceTask(), ConfigContext{}, number));
    EXPECT_EQ(number, 2);

    options.GBAKFldr = "/usr/bin";
    options.Startup = 1;
    options.Mode = 1;
    options.EmailMode = 1;
    options.SenderEmail = "backup@example.org";
    options.SenderName = "Backup";
    options.ProxyHost = "proxy.example.org";
    options.ProxyPort = 3128;
    options.ProxyUser = "proxy";
    options.ProxyPass = "secret";
    options.ProxyType = 4;
    options.FirstDayMonthlyBackup = true;
    ASSERT_TRUE(WriteOptions(path, options, ConfigContext{}));
    ASSERT_TRUE(WriteAppearance(path, {false, true, 480, 640, 100, 200}, false, ConfigContext{}));
    setProgramFolder("");

    const std::string golden = readFile(QUORVEL_CORE_TEST_DATA "/golden.cfg");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(readFile(path), golden);
}

TEST(GoldenFile, CreationWritesTheDefaultsInOrder) {
    TempDir dir;
    const std::string path = dir.file("QUORMAN.CFG");
    SchedulerOptions options;
    Appearance appearance;
    ASSERT_TRUE(ReadSchedulerOptions(path, {1280, 1024}, options, appearance));
    EXPECT_EQ(readFile(path), "[Options]\nToolBar=1\nStatusBar=1\nHeight=400\nWidth=600\nGBAKFldr=\nStartup=0\n"
                              "Mode=0\nInfoRefresh=1\nTrace=0\nEmailMode=0\nSenderEmail=\nSenderName=\nProxyHost=\n"
                              "ProxyPort=0\nProxyUser=\nProxyPass=\nProxyType=0\nFirstDayMonthlyBackup=0\n"
                              "SmartSet12MonthBackup=0\n");
    EXPECT_EQ(options, SchedulerOptions{});
    EXPECT_EQ(appearance.Top, 624);
    EXPECT_EQ(appearance.Left, 680);
}

} // namespace
