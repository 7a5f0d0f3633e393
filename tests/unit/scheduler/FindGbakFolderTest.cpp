/*
 * Tests the search for the gbak folder. Several installation folders are checked in a fixed order,
 * and the first bin folder holding an executable file named gbak wins. Each case builds folders
 * under a temporary root with install(), runs the search with tracing on through find(), and reads
 * the trace lines from Trace.log. Trace.log lives in a second temporary folder set as the program
 * folder, so the searched tree never holds it.
 */
#include "TraceLog.h"

#include "core/ProgramFolder.h"
#include "scheduler/FindGbakFolder.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class FindGbakFolderTest : public ::testing::Test {
protected:
    void SetUp() override { setProgramFolder(m_program.path()); }
    void TearDown() override { setProgramFolder(""); }

    // An installation folder under the test's root, with a bin folder and optionally a gbak in it.
    void install(const std::string& installation, bool withGbak, mode_t mode = 0755) {
        const std::string bin = m_root.path() + installation + "/bin";
        std::filesystem::create_directories(bin);
        if (withGbak) {
            ASSERT_TRUE(writeFile(bin + "/gbak", "#!/bin/sh\n"));
            ::chmod((bin + "/gbak").c_str(), mode);
        }
    }

    std::string find() {
        SchedulerOptions options;
        options.Trace = true;
        // Locations are built under the temporary root, and the result is read back from GBAKFldr,
        // which stays empty when no location qualifies.
        FindGbakFolder(options, GbakLocations(m_root.path()));
        return options.GBAKFldr;
    }

    std::string root(const std::string& path) const { return m_root.path() + path; }
    std::vector<std::string> traces() const { return TraceMessages(m_program.file("Trace.log")); }

    TempDir m_root;
    TempDir m_program;
};

TEST_F(FindGbakFolderTest, InterBaseComesFirst) {
    install("/opt/interbase", true);
    install("/opt/firebird", true);
    install("/usr", true);
    EXPECT_EQ(find(), root("/opt/interbase/bin"));
    // A hit on the first location passes nothing over, so no line is traced.
    EXPECT_TRUE(traces().empty());
}

TEST_F(FindGbakFolderTest, FirebirdBeforeTheDistribution) {
    install("/opt/firebird", true);
    install("/usr", true);
    EXPECT_EQ(find(), root("/opt/firebird/bin"));
}

TEST_F(FindGbakFolderTest, InstallationWithoutGbakIsTracedAndPassedOver) {
    install("/opt/interbase", false);
    install("/opt/firebird", true, 0644); // not executable
    install("/usr", true);
    EXPECT_EQ(find(), root("/usr/bin"));
    // One line for each installation passed over: interbase's bin has no gbak, and firebird's gbak
    // is not executable.
    EXPECT_EQ(traces(), (std::vector<std::string>{"Incorrect GBAK.EXE path.", "Incorrect GBAK.EXE path."}));
}

TEST_F(FindGbakFolderTest, NoGbakAnywhereLeavesTheFolderEmpty) {
    install("/opt/firebird", false);
    std::filesystem::create_directories(root("/usr/bin/gbak")); // a folder named gbak is no program
    EXPECT_EQ(find(), "");
    // Two lines: firebird has no gbak, and /usr/bin's gbak is a folder.
    EXPECT_EQ(traces().size(), 2u);
}

TEST_F(FindGbakFolderTest, NothingInstalledTracesNothing) {
    EXPECT_EQ(find(), "");
    // With no installation folder present, nothing is traced and Trace.log is not even created.
    EXPECT_FALSE(fileExists(m_program.file("Trace.log")));
}

TEST(GbakLocationsTest, ProductLocations) {
    // Without a root, the locations are the plain system paths in search order.
    const std::vector<GbakLocation> locations = GbakLocations();
    ASSERT_EQ(locations.size(), 3u);
    EXPECT_EQ(locations[0].binFolder, "/opt/interbase/bin");
    EXPECT_EQ(locations[1].binFolder, "/opt/firebird/bin");
    EXPECT_EQ(locations[2].binFolder, "/usr/bin");
}

} // namespace
