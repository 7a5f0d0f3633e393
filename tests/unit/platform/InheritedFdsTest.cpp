#include "platform/InheritedFds.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"

#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

// Puts the default marking back whatever a test forced.
struct MarkingGuard {
    ~MarkingGuard() { SetInheritedFdMarking(InheritedFdMarking::CloseRangeFirst); }
};

// What a started program sees of its descriptors: ls itself, run as the child, lists /proc/self/fd with the
// target of each descriptor.
std::string childDescriptors() {
    LaunchRequest launch;
    launch.program = "ls";
    launch.arguments = {"ls", "-l", "/proc/self/fd/"};
    launch.output = ChildOutput::Capture;
    const BoundedResult listed = RunProcessWithin(launch, seconds(30));
    EXPECT_TRUE(listed.started);
    EXPECT_EQ(listed.exitStatus, 0) << listed.output;
    return listed.output;
}

// Descriptors opened without close-on-exec, as a library or an older part of the program may leave them, stay out of
// the program started, whichever way the kernel lets them be marked: close_range on a current kernel, the
// /proc/self/fd listing or the walk up to RLIMIT_NOFILE where close_range is missing (before Linux 5.11).
TEST(InheritedFdsTest, StartedProgramGetsNoOtherDescriptor) {
    TempDir folder;
    const std::string held = folder.file("held-by-parent");
    const UniqueFd low(::open(held.c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_TRUE(low);
    const UniqueFd high(::dup2(low.get(), 213)); // dup2 leaves the new descriptor open across exec
    ASSERT_EQ(high.get(), 213);
    ASSERT_EQ(::fcntl(low.get(), F_GETFD) & FD_CLOEXEC, 0);

    MarkingGuard guard;
    const struct {
        const char* what;
        InheritedFdMarking marking;
    } cases[] = {
        {"close_range", InheritedFdMarking::CloseRangeFirst},
        {"the /proc/self/fd listing", InheritedFdMarking::ListProcFd},
        {"every number below RLIMIT_NOFILE", InheritedFdMarking::EveryNumber},
    };
    for (const auto& c : cases) {
        SetInheritedFdMarking(c.marking);
        const std::string seen = childDescriptors();
        // The listing does show what the child holds: its input is /dev/null.
        EXPECT_NE(seen.find("0 -> /dev/null"), std::string::npos) << c.what << ":\n" << seen;
        EXPECT_EQ(seen.find(held), std::string::npos) << c.what << ": the child holds the file\n" << seen;
        EXPECT_EQ(seen.find(" 213 -> "), std::string::npos) << c.what << ":\n" << seen;
    }
    // The parent's own descriptors are left as they were.
    EXPECT_EQ(::fcntl(low.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(high.get(), F_GETFD) & FD_CLOEXEC, 0);
}

} // namespace
