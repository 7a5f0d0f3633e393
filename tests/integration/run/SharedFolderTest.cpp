#include "RunFixture.h"

#include <filesystem>
#include <sys/stat.h>

// Any user but the owner who may write the backup folder, unless the sticky bit keeps names to their owners, could
// swap GBAK's temporary file while it is written: such a folder is refused before GBAK runs, with the reason.
TEST_F(RunFixture, BackupFolderOthersMayWriteWithoutStickyBitIsRefused) {
    struct Case {
        mode_t mode;
        bool refused;
    };
    const Case cases[] = {
        {0770, true},   // group-writable: the group's members are others than the owner
        {02770, true},  // group-shared with the set-group-ID bit, still without the sticky bit
        {0777, true},   // world-writable
        {0703, true},   // writable by others but not by the group
        {01777, false}, // world-writable with the sticky bit, like /tmp
        {01770, false}, // group-writable with the sticky bit
        {0755, false},  {0700, false},
    };
    for (const Case& c : cases) {
        const std::string folder = dir.file("backup-" + std::to_string(c.mode));
        SCOPED_TRACE(folder);
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        TGBAKTask task = fileTask();
        task.LocalFldr = folder;

        const RunOutcome outcome = run(task);

        if (c.refused) {
            ASSERT_EQ(outcome.errors.size(), 1u) << joined(outcome.errors);
            EXPECT_TRUE(outcome.errors[0].ends_with("GBAK execution step: Backup folder \"" + folder +
                                                    "\" may be written by other users (write permission for "
                                                    "group or others without the sticky bit), who could "
                                                    "replace the backup while it is made. GBAK.EXE not run."))
                << outcome.errors[0];
            EXPECT_TRUE(std::filesystem::is_empty(folder));
        } else {
            EXPECT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
            EXPECT_TRUE(fileExists(folder + "/sales_7.001"));
        }
        EXPECT_EQ(modeOf(folder), c.mode) << "the folder is left as it is";
    }
}

// A temporary file swapped, after GBAK wrote it, for a link to (or a second name of) a file somebody else owns:
// that file is neither made owner-only, nor placed, archived or mirrored as the backup; the swap is recorded,
// the planted name removed and the previous backup kept.
TEST_F(RunFixture, TemporaryFileSwappedForALinkIsNotTakenForTheBackup) {
    struct Case {
        const char* name;
        const char* link; // the command that puts the link in place of the temporary file
    };
    const Case cases[] = {{"symbolic link", "ln -s"}, {"hard link", "ln"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir place;
        const std::string victim = place.file("victim.txt");
        ASSERT_TRUE(writeFile(victim, "a file of somebody else's\n"));
        ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
        const std::string backupFolder = place.file("backup");
        const std::string mirror = place.file("mirror");
        std::filesystem::create_directory(backupFolder);
        std::filesystem::create_directory(mirror);
        const std::string bin = place.file("bin");
        std::filesystem::create_directory(bin);
        // GBAK writes its backup, then somebody swaps it before the run places it.
        writeFile(bin + "/gbak", "#!/bin/sh\nfor last; do :; done\necho 'new backup' > \"$last\"\nrm -f \"$last\"\n" +
                                     std::string(c.link) + " " + victim + " \"$last\"\n");
        std::filesystem::permissions(bin + "/gbak", std::filesystem::perms::owner_all);
        opts.GBAKFldr = bin;
        TGBAKTask task = fileTask();
        task.LocalFldr = backupFolder;
        task.Zipped = true;
        task.MirrorFldr = mirror;
        const std::string previous = backupFolder + "/sales_7.001.zip";
        ASSERT_TRUE(writeFile(previous, "previous archive"));

        const RunOutcome outcome = run(task);

        EXPECT_EQ(readFile(victim), "a file of somebody else's\n");
        EXPECT_EQ(modeOf(victim), 0644u);
        EXPECT_EQ(filesIn(backupFolder), std::vector<std::string>{"sales_7.001.zip"});
        EXPECT_EQ(readFile(previous), "previous archive");
        EXPECT_TRUE(std::filesystem::is_empty(mirror));
        ASSERT_FALSE(outcome.errors.empty());
        EXPECT_NE(outcome.errors[0].find("Rename step: The temporary backup file " + backupFolder + "/"),
                  std::string::npos)
            << joined(outcome.errors);
        EXPECT_TRUE(outcome.errors[0].ends_with(" was replaced by a link or another file while GBAK.EXE wrote it. "
                                                "It was not used and the previous backup was kept."))
            << joined(outcome.errors);
        std::filesystem::remove(dir.file("Error_7.log"));
    }
}
