/*
 * Tests how a backup command line is built from a task: switches set by task settings, the
 * placement of database and target, the service-manager form, and the split between a masked
 * display text and the real argument vector. The user name and password never enter the arguments.
 * BuildGbakCommand returns them as credentials, and ChildEnvironment places them in the child's
 * environment instead. The file also checks the priority mapping and the temporary file name
 * chosen in the backup folder.
 */
#include "engine/gbak/GbakCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace {

using Args = std::vector<std::string>;

// Compressed, transportable, verbose run log, service manager, remote database, device target.
TGBAKTask ExampleTask() {
    TGBAKTask task;
    task.Compressed = true;
    task.Transportable = true;
    task.LogFile = true;
    task.LogFileName = "C:\\Logs\\db.log";
    task.UseServiceManager = true;
    task.Database = "srv:C:\\Data\\db.fdb";
    task.UserName = "SYSDBA";
    task.Password = "masterkey";
    task.Device = true;
    task.DeviceName = "\\\\.\\Tape0";
    return task;
}

TEST(GbakCommand, MaskedTextAndArgumentsOfTheDocumentedExample) {
    const auto command = BuildGbakCommand(ExampleTask(), "C:\\Program Files\\Firebird\\bin", "\\\\.\\Tape0");
    // The display text shows "-user ******" and "-pas ******" in place of the credentials, then
    // the service argument, the database path without its server prefix, and the target.
    EXPECT_EQ(command.maskedText, "C:\\Program Files\\Firebird\\bin/gbak -b -e -t -v -y C:\\Logs\\db.log  -user ****** "
                                  "-pas ****** -service srv:service_mgr C:\\Data\\db.fdb \\\\.\\Tape0");
    EXPECT_EQ(command.program, "C:\\Program Files\\Firebird\\bin/gbak");
    EXPECT_EQ(command.arguments,
              (Args{"C:\\Program Files\\Firebird\\bin/gbak", "-b", "-e", "-t", "-v", "-y", "C:\\Logs\\db.log",
                    "-service", "srv:service_mgr", "C:\\Data\\db.fdb", "\\\\.\\Tape0"}));
    EXPECT_EQ(command.credentials.user, "SYSDBA");
    EXPECT_EQ(command.credentials.password, "masterkey");
    // No argument may carry the user, the password or the switches naming them, because
    // credentials travel only through the environment.
    for (const auto& argument : command.arguments) {
        EXPECT_EQ(argument.find("masterkey"), std::string::npos);
        EXPECT_EQ(argument.find("SYSDBA"), std::string::npos);
        EXPECT_NE(argument, "-user");
        EXPECT_NE(argument, "-pas");
    }
    EXPECT_EQ(command.maskedText.find("masterkey"), std::string::npos);
}

TEST(GbakCommand, PiecesByTaskSettings) {
    struct Case {
        const char* name;
        void (*setup)(TGBAKTask&);
        std::string text;
        Args args;
    };
    // Each case starts from a file-target task on "/d/db.fdb" and changes only what its setup
    // lambda sets. Its args list what follows the program path, which the loop prepends.
    const Case cases[] = {
        {"every switch",
         [](TGBAKTask& t) {
             // Every boolean switch appears in a fixed order, and -skip_d takes its pattern quoted
             // in the text but bare as an argument.
             t.Compressed = t.Garbage = t.Checksum = t.Limbo = t.Metadata = t.Transportable = true;
             t.SkipData = "LOG.*";
         },
         "/fb/gbak -b -e -g -ig -l -m -t -skip_d \"LOG.*\"  -user ****** -pas ****** /d/db.fdb /b/1.tmp",
         {"-b", "-e", "-g", "-ig", "-l", "-m", "-t", "-skip_d", "LOG.*", "/d/db.fdb", "/b/1.tmp"}},
        {"summary only: -y without -v",
         [](TGBAKTask& t) {
             // Summary alone writes the log with -y but leaves out -v. The next case shows that
             // without LogFile or Summary the log name is ignored.
             t.LogFile = t.Summary = true;
             t.LogFileName = "/l/db.log";
         },
         "/fb/gbak -b -y /l/db.log  -user ****** -pas ****** /d/db.fdb /b/1.tmp",
         {"-b", "-y", "/l/db.log", "/d/db.fdb", "/b/1.tmp"}},
        {"no run log whatever its name",
         [](TGBAKTask& t) {
             t.LogFile = false;
             t.Summary = false;
             t.LogFileName = "/l/db.log";
         },
         "/fb/gbak -b  -user ****** -pas ****** /d/db.fdb /b/1.tmp",
         {"-b", "/d/db.fdb", "/b/1.tmp"}},
        {"blanks quoted in the text only",
         [](TGBAKTask& t) {
             // Blanks get double quotes in the display text only, while the argument vector keeps
             // the raw paths.
             t.LogFile = true;
             t.LogFileName = "/my logs/db.log";
             t.Database = "/my data/db.fdb";
         },
         "/fb/gbak -b -v -y \"/my logs/db.log\"  -user ****** -pas ****** \"/my data/db.fdb\" /b/1.tmp",
         {"-b", "-v", "-y", "/my logs/db.log", "/my data/db.fdb", "/b/1.tmp"}},
        {"local database through the service manager",
         [](TGBAKTask& t) { t.UseServiceManager = true; },
         "/fb/gbak -b  -user ****** -pas ****** -service localhost:service_mgr /d/db.fdb /b/1.tmp",
         {"-b", "-service", "localhost:service_mgr", "/d/db.fdb", "/b/1.tmp"}},
    };
    for (const auto& c : cases) {
        TGBAKTask task;
        task.File = true;
        task.Database = "/d/db.fdb";
        c.setup(task);
        // With program folder "/fb" the program becomes "/fb/gbak", and the target is "/b/1.tmp".
        const auto command = BuildGbakCommand(task, "/fb", "/b/1.tmp");
        Args expected{"/fb/gbak"};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(command.maskedText, c.text) << c.name;
        EXPECT_EQ(command.arguments, expected) << c.name;
    }
}

TEST(GbakCommand, FileTargetWithBlankIsQuotedInTextDeviceNeverIs) {
    TGBAKTask task;
    task.File = true;
    task.Database = "db";
    // A file target with a blank is quoted in the text, while a device name is written as given
    // even when it has a blank.
    EXPECT_EQ(BuildGbakCommand(task, "/fb", "/my backups/1.tmp").maskedText,
              "/fb/gbak -b  -user ****** -pas ****** db \"/my backups/1.tmp\"");
    task.File = false;
    EXPECT_EQ(BuildGbakCommand(task, "/fb", "/dev/my tape").maskedText,
              "/fb/gbak -b  -user ****** -pas ****** db /dev/my tape");
}

TEST(GbakCommand, ServiceArgumentForms) {
    struct Case {
        std::string database, text;
        Args parts;
    };
    // The host is the text before the colon that ends it: "srv", or "srv/3051" with a port. The
    // expected results treat a one-letter prefix, as in "C:" or "a:b:c:d", and a bare name as
    // local, which gives "localhost". An empty database gives an empty text and a single empty
    // part.
    const Case cases[] = {
        {"C:\\Data\\db.fdb",
         "-service localhost:service_mgr C:\\Data\\db.fdb",
         {"-service", "localhost:service_mgr", "C:\\Data\\db.fdb"}},
        {"srv:C:\\Data\\db.fdb",
         "-service srv:service_mgr C:\\Data\\db.fdb",
         {"-service", "srv:service_mgr", "C:\\Data\\db.fdb"}},
        {"srv/3051:C:\\Data\\db.fdb",
         "-service srv/3051:service_mgr C:\\Data\\db.fdb",
         {"-service", "srv/3051:service_mgr", "C:\\Data\\db.fdb"}},
        {"srv:/data/db.fdb", "-service srv:service_mgr /data/db.fdb", {"-service", "srv:service_mgr", "/data/db.fdb"}},
        {"srv:C:\\My Data\\db.fdb",
         "-service srv:service_mgr \"C:\\My Data\\db.fdb\"",
         {"-service", "srv:service_mgr", "C:\\My Data\\db.fdb"}},
        {"employee", "-service localhost:service_mgr employee", {"-service", "localhost:service_mgr", "employee"}},
        {"/my data/db.fdb",
         "-service localhost:service_mgr \"/my data/db.fdb\"",
         {"-service", "localhost:service_mgr", "/my data/db.fdb"}},
        {"a:b:c:d", "-service localhost:service_mgr a:b:c:d", {"-service", "localhost:service_mgr", "a:b:c:d"}},
        {"", "", {""}},
    };
    // MakeServiceArgument gives the display form, with the database quoted when it holds a blank,
    // and ServiceArgumentParts gives the three raw arguments.
    for (const auto& c : cases) {
        EXPECT_EQ(MakeServiceArgument(c.database), c.text) << c.database;
        EXPECT_EQ(ServiceArgumentParts(c.database), c.parts) << c.database;
    }
}

TEST(GbakCommand, EmptyCredentialsStillMaskedAndNotInherited) {
    TGBAKTask task;
    task.Database = "db";
    // An empty program folder yields "/gbak", and empty credentials are still masked in the text.
    const auto command = BuildGbakCommand(task, "", "/b/1.tmp");
    EXPECT_EQ(command.maskedText, "/gbak -b  -user ****** -pas ****** db /b/1.tmp");
    // Inherited ISC_USER and ISC_PASSWORD are dropped in both calls. With empty credentials
    // nothing replaces them. With values, both are appended after the kept variables, user first.
    EXPECT_EQ(ChildEnvironment({"PATH=/bin", "ISC_USER=root", "ISC_PASSWORD=x", "HOME=/r"}, command.credentials),
              (Args{"PATH=/bin", "HOME=/r"}));
    EXPECT_EQ(ChildEnvironment({"ISC_USER=old", "A=1"}, {"SYSDBA", "pw"}),
              (Args{"A=1", "ISC_USER=SYSDBA", "ISC_PASSWORD=pw"}));
}

TEST(GbakCommand, PriorityMapping) {
    // Zero maps to its own pair and one maps to zero without the flag. Every other value,
    // including 5 and -1, maps to -10.
    EXPECT_EQ(PriorityFromTask(0), (ProcessPriority{19, true}));
    EXPECT_EQ(PriorityFromTask(1), (ProcessPriority{0, false}));
    EXPECT_EQ(PriorityFromTask(2), (ProcessPriority{-10, false}));
    EXPECT_EQ(PriorityFromTask(5), (ProcessPriority{-10, false}));
    EXPECT_EQ(PriorityFromTask(-1), (ProcessPriority{-10, false}));
}

TEST(GbakCommand, TemporaryNameIsFreeAndInTheBackupFolder) {
    char pattern[] = "/tmp/quorvel-gbak-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // This journal ignores traces and errors, which is enough for GenerateTemporaryFileName.
    struct : RunJournal {
        void Trace(const std::string&) const override {}
        void AddRunError(const std::string&) override {}
    } journal;
    const std::string name = GenerateTemporaryFileName(pattern, journal);
    // The name is eight digits plus ".tmp", directly in the folder, and no file of that name
    // exists afterwards.
    EXPECT_TRUE(std::regex_match(name, std::regex(std::string(pattern) + "/[0-9]{8}\\.tmp"))) << name;
    EXPECT_FALSE(std::filesystem::exists(name));
    std::filesystem::remove_all(pattern);
}

} // namespace
