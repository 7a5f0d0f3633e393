#pragma once

// Keeps this program's descriptors out of a program it starts: called in the child between fork and exec, it marks
// every descriptor from 3 up close-on-exec. Async-signal-safe (system calls only, no allocation).
// close_range(2) does it in one call from Linux 5.11 on; an older kernel refuses it (ENOSYS, or EINVAL for the
// CLOEXEC flag), and then each descriptor listed in /proc/self/fd is marked, or, without /proc, every number below
// RLIMIT_NOFILE.
void MarkInheritedFdsCloseOnExec();

// How the marking is done. Tests force the ways an older kernel takes.
enum class InheritedFdMarking {
    CloseRangeFirst, // close_range, then the fallbacks
    ListProcFd,      // skip close_range: the /proc/self/fd listing, then every number below the limit
    EveryNumber,     // skip close_range and /proc: every number below RLIMIT_NOFILE
};
void SetInheritedFdMarking(InheritedFdMarking marking);
