#pragma once

#include "platform/UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

// A file must be on disk before it is renamed over an older one; the fsync that makes sure of it is short when
// the kernel has been writing the data back all along. Both helpers only start or wait for write-back that
// the final fsync would do anyway: they never replace that fsync.

// Follows a file another process is writing (GBAK's output) and starts the write-back of what was added since
// the last look, every period, until destroyed. The file may not exist yet; only a regular file is followed.
// Reads nothing and never writes: it cannot disturb the writer.
class GrowingFileWriteBack {
public:
    explicit GrowingFileWriteBack(std::string path, std::chrono::milliseconds period = std::chrono::milliseconds(200));
    ~GrowingFileWriteBack();
    GrowingFileWriteBack(const GrowingFileWriteBack&) = delete;
    GrowingFileWriteBack& operator=(const GrowingFileWriteBack&) = delete;

    // Bytes handed to write-back so far (for tests).
    off_t started() const;

private:
    void follow(std::stop_token stop);
    void look();

    std::string m_path;
    std::chrono::milliseconds m_period;
    UniqueFd m_fd;
    ino_t m_inode = 0;
    dev_t m_device = 0;
    mutable std::mutex m_mutex;
    off_t m_started = 0;
    std::condition_variable_any m_wake;
    std::jthread m_thread; // last: starts once everything above is ready, stops before it goes
};

// Write-back of a file this process fills from its start: call advance() with the new end after each write.
// Each completed step is handed to write-back at once; a step that lies far enough behind is waited for and
// dropped from the page cache, which bounds the dirty data to stepsInFlight steps. false with errno when the write-back
// failed: waiting for it has consumed the error, so a later fdatasync on this descriptor may not report it.
class SequentialWriteBack {
public:
    static constexpr off_t Step = off_t(8) << 20;
    static constexpr int DefaultStepsInFlight = 16;

    explicit SequentialWriteBack(int fd, int stepsInFlight = DefaultStepsInFlight)
        : m_fd(fd), m_stepsInFlight(stepsInFlight) {}
    [[nodiscard]] bool advance(off_t end);

private:
    bool sync(off_t offset, unsigned flags);

    int m_fd;
    int m_stepsInFlight;
    bool m_enabled = true;
    off_t m_started = 0; // write-back started for [0, m_started)
    off_t m_settled = 0; // on disk and dropped from the cache for [0, m_settled)
};
