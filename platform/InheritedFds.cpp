#include "InheritedFds.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<InheritedFdMarking> g_marking{InheritedFdMarking::CloseRangeFirst};

constexpr int FirstInherited = 3;
// A limit too large to walk (RLIM_INFINITY) is cut to the kernel's default ceiling of open files.
constexpr rlim_t MaxWalked = 1 << 20;

void markOne(int fd) {
    if (fd >= FirstInherited)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC); // FD_CLOEXEC is the only descriptor flag
}

bool byCloseRange() {
    return ::syscall(SYS_close_range, static_cast<unsigned>(FirstInherited), ~0U, CLOSE_RANGE_CLOEXEC) == 0;
}

// The layout getdents64(2) fills in; glibc's struct dirent matches it only on some ABIs.
struct KernelDirent64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

int parseFd(const char* name) {
    if (*name < '0' || *name > '9')
        return -1;
    long value = 0;
    for (; *name >= '0' && *name <= '9'; ++name) {
        value = value * 10 + (*name - '0');
        if (value > INT_MAX)
            return -1;
    }
    return *name == '\0' ? static_cast<int>(value) : -1;
}

// Marks each descriptor /proc/self/fd lists (the listing's own descriptor is close-on-exec already). False when the
// folder cannot be read to its end.
bool byProcListing() {
    const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    alignas(KernelDirent64) char buffer[4096];
    long got = 0;
    while ((got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0) {
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const KernelDirent64*>(buffer + at);
            markOne(parseFd(entry->name));
            at += entry->reclen;
        }
    }
    ::close(folder);
    return got == 0;
}

void byEveryNumber() {
    rlimit limit{};
    rlim_t end = MaxWalked;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < MaxWalked)
        end = limit.rlim_cur;
    for (rlim_t fd = FirstInherited; fd < end; ++fd)
        markOne(static_cast<int>(fd));
}

} // namespace

void MarkInheritedFdsCloseOnExec() {
    const InheritedFdMarking marking = g_marking.load(std::memory_order_relaxed);
    if (marking == InheritedFdMarking::CloseRangeFirst && byCloseRange())
        return;
    if (marking != InheritedFdMarking::EveryNumber && byProcListing())
        return;
    byEveryNumber();
}

void SetInheritedFdMarking(InheritedFdMarking marking) {
    g_marking.store(marking, std::memory_order_relaxed);
}
