/*
 * A background thread polls the file every period and opens it once it appears. It hands
 * DeflatePipeline the size reached and appends finished compressed blocks to an unnamed spool
 * file, checking free space before each write. The first failure is kept in m_failure and ends the
 * thread, which drops the pipeline and the spool at once. finish() must come after the writer
 * ends: it stops and joins the thread, takes over its state and compresses the rest while a second
 * thread computes the file's CRC again from the start. It returns the spool only if the path, size
 * and CRC still match what was compressed.
 */
#include "GrowingFileDeflater.h"

#include "platform/ReadAt.h"
#include "platform/SystemError.h"
#include "platform/WriteAll.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// An unnamed file in folder, readable by its owner only: nothing is left behind whatever way the run ends.
// File systems without O_TMPFILE get a named file that is unlinked at once.
UniqueFd unnamedFile(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    // Any error other than those meaning O_TMPFILE is unsupported returns the invalid descriptor,
    // and the constructor reports it.
    if (fd || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::string name = folder + "/.quorvel-deflate-XXXXXX";
    // mkostemp fills in the X's; unlinking at once leaves the data reachable only through the
    // descriptor.
    fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (fd)
        ::unlink(name.c_str());
    return fd;
}

// CRC-32 of the first size bytes of the file, read again from the start; nothing when it cannot be read.
std::optional<std::uint32_t> fileCrc(int fd, std::uint64_t size) {
    std::vector<unsigned char> buffer(std::size_t{1} << 20);
    std::uint32_t crc = 0;
    for (std::uint64_t offset = 0; offset < size;) {
        // Reads in chunks of at most 1 MiB at offsets: a size of 2.5 MiB is read as 1, 1 and 0.5
        // MiB.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
        if (ReadExactlyAt(fd, buffer.data(), wanted, offset) != 0)
            return std::nullopt;
        crc = libdeflate_crc32(crc, buffer.data(), wanted);
        offset += wanted;
    }
    return crc;
}

} // namespace

GrowingFileDeflater::GrowingFileDeflater(std::string path, const std::string& spoolFolder, DeflateSettings settings,
                                         std::chrono::milliseconds period, std::uint64_t minimumReserve)
    : m_path(std::move(path)), m_settings(settings), m_period(period), m_minimumReserve(minimumReserve),
      m_spool(unnamedFile(spoolFolder)) {
    // The constructor does not throw. The first step() sees the failure, so the thread ends at
    // once and finish() reports it.
    if (!m_spool)
        m_failure = "Can't create a temporary file in " + spoolFolder + ". Error: " + SystemErrorText(errno);
    m_thread = std::jthread([this](std::stop_token stop) { follow(stop); });
}

GrowingFileDeflater::~GrowingFileDeflater() {
    // Requesting the stop wakes the timed wait, and the join keeps the thread from using members
    // as they are destroyed. After finish() the thread is no longer joinable.
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::uint64_t GrowingFileDeflater::compressed() const {
    std::lock_guard lock(m_mutex);
    return m_written;
}

void GrowingFileDeflater::follow(std::stop_token stop) {
    ApplyThreadPriority(m_settings.priority);
    ::pthread_setname_np(::pthread_self(), "deflate-spool");
    while (!stop.stop_requested()) {
        if (!step(false)) {
            m_pipeline.reset(); // the workers are not needed any more
            m_spool.reset();    // nor the spool: its space goes back to the writer now
            return;
        }
        std::unique_lock lock(m_mutex);
        // The predicate is never true, so the wait ends only on the period's timeout or a stop
        // request.
        m_wake.wait_for(lock, stop, m_period, [] { return false; });
    }
}

bool GrowingFileDeflater::roomFor(std::uint64_t bytes) {
    constexpr std::uint64_t MiB = 1 << 20;
    struct statvfs fs {};
    if (::fstatvfs(m_spool.get(), &fs) != 0) {
        fail("Can't read the free space for the compressed backup. Error: " + SystemErrorText(errno));
        return false;
    }
    // f_bavail counts only the blocks an unprivileged writer may use.
    const std::uint64_t available = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    // With the default 64 MiB and a fastest growth of 10 MiB per look, the reserve is 80 MiB.
    const std::uint64_t reserve = std::max(m_minimumReserve, 8 * m_fastestGrowth);
    // The first test keeps available - reserve from wrapping below zero. For example, 100 MiB free
    // with an 80 MiB reserve lets a 30 MiB block fail, since 20 < 30.
    if (available >= reserve && available - reserve >= bytes)
        return true;
    fail("Stopped compressing while the file was written: " + std::to_string(available / MiB) +
         " MiB free in its folder, less than the " + std::to_string((reserve + MiB - 1) / MiB) +
         " MiB kept free for the file itself.");
    return false;
}

void GrowingFileDeflater::fail(std::string why) {
    // Only the first reason is kept, so failures that follow from it do not hide it.
    if (m_failure.empty())
        m_failure = std::move(why);
}

bool GrowingFileDeflater::openFile() {
    // Non-blocking, so a FIFO put in the file's place cannot hold this thread in open().
    UniqueFd fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat st {};
    // A file that is not there yet, or is a symlink, fails quietly, and step() simply looks again
    // later.
    if (!fd)
        return false;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(m_path + " is not a regular file.");
        return false;
    }
    m_pipeline = std::make_unique<DeflatePipeline>(fd.get(), m_settings, true);
    m_file = std::move(fd);
    return true;
}

// Appends the compressed blocks that are done, in order, to the spool; with wait, waits for the first one.
bool GrowingFileDeflater::writeDoneBlocks(bool wait) {
    // Blocks come out in stream order; null means none is done yet.
    while (std::shared_ptr<DeflateBlock> done = m_pipeline->next(wait)) {
        const DeflateBlock& block = *done;
        // Only the first block is waited for; the rest are written only if already done.
        wait = false;
        if (block.failed) {
            fail("Can't read " + m_path +
                 ". Error: " + SystemErrorText(block.systemError != 0 ? block.systemError : EIO));
            return false;
        }
        if (!roomFor(block.out.size()))
            return false;
        if (!WriteAll(m_spool.get(), reinterpret_cast<const char*>(block.out.data()), block.out.size())) {
            fail("Can't write the compressed backup. Error: " + SystemErrorText(errno));
            return false;
        }
        std::lock_guard lock(m_mutex);
        // Under the mutex because compressed() reads it from other threads.
        m_written = m_pipeline->taken();
    }
    return true;
}

bool GrowingFileDeflater::step(bool final) {
    if (!m_failure.empty())
        return false;
    if (!m_file && !openFile()) {
        if (final)
            fail(m_path + " was not found.");
        // Before the file appears a non-final look succeeds. It fails only if openFile() recorded
        // a reason, such as a non-regular file.
        return m_failure.empty();
    }
    struct stat st {};
    if (::fstat(m_file.get(), &st) != 0) {
        fail("Can't read " + m_path + ". Error: " + SystemErrorText(errno));
        return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The file now holds fewer bytes than the pipeline already took.
    if (size < m_pipeline->submitted()) {
        fail(m_path + " got shorter while it was written.");
        return false;
    }
    // Growth is measured only between polls; going from 100 MiB to 112 MiB makes the reserve at
    // least 96 MiB.
    if (!final && size > m_lookedAt)
        m_fastestGrowth = std::max(m_fastestGrowth, size - m_lookedAt);
    m_lookedAt = size;
    // Checked on every look, even with no block ready, so the spool gives up as soon as free space
    // falls.
    if (!roomFor(0))
        return false;
    if (!final) {
        m_pipeline->submit(size, false);
        return writeDoneBlocks(false);
    }
    // Submits and waits until the pipeline has compressed everything up to the file's current
    // size.
    while (!m_pipeline->finished()) {
        m_pipeline->submit(size, true);
        if (!writeDoneBlocks(true))
            return false;
    }
    return true;
}

Result<std::shared_ptr<const DeflatedFile>> GrowingFileDeflater::finish() {
    using Outcome = Result<std::shared_ptr<const DeflatedFile>>;
    m_thread.request_stop();
    m_thread.join();
    // A file that never appeared while followed gets one last try now that the writer has ended.
    if (m_failure.empty() && !m_file && !openFile())
        fail(m_path + " was not found.");
    struct stat before {};
    if (m_failure.empty() && ::fstat(m_file.get(), &before) != 0)
        fail("Can't read " + m_path + ". Error: " + SystemErrorText(errno));
    // The writer is done: the workers' full number and priority for the rest. The file is read again whole,
    // beside the compression of its last blocks.
    std::future<std::optional<std::uint32_t>> crc;
    if (m_failure.empty()) {
        m_pipeline->writerEnded();
        // The size is captured here, so the CRC covers exactly the bytes the later checks compare.
        crc = std::async(std::launch::async, [this, size = static_cast<std::uint64_t>(before.st_size)] {
            ApplyThreadPriority(m_settings.priority);
            ::pthread_setname_np(::pthread_self(), "deflate-check");
            return fileCrc(m_file.get(), size);
        });
    }
    const bool done = step(true);
    // get() waits for the CRC thread even on failure, so it never outlives this object or m_file.
    const std::optional<std::uint32_t> fileCrcValue = crc.valid() ? crc.get() : std::nullopt;
    if (!done) {
        // Closing the spool now gives its space back at once.
        m_spool.reset();
        return Outcome::failure(m_failure);
    }
    struct stat byPath {};
    struct stat after {};
    // The path now naming another inode means the file was renamed or replaced.
    if (::stat(m_path.c_str(), &byPath) != 0 || byPath.st_ino != before.st_ino || byPath.st_dev != before.st_dev)
        return Outcome::failure(m_path + " was replaced while it was written.");
    if (::fstat(m_file.get(), &after) != 0 || after.st_size != before.st_size ||
        static_cast<std::uint64_t>(after.st_size) != m_pipeline->submitted())
        return Outcome::failure(m_path + " changed after its writer ended.");
    // A byte changed behind the compressed position gives a different CRC; a failed reread counts
    // as a mismatch too.
    if (!fileCrcValue || *fileCrcValue != static_cast<std::uint32_t>(m_pipeline->crc()))
        return Outcome::failure(m_path + " was changed where it had already been compressed.");
    auto file = std::make_shared<DeflatedFile>();
    file->stream = std::move(m_spool);
    file->size = m_pipeline->submitted();
    file->compressedSize = m_pipeline->compressedSize();
    file->crc = static_cast<std::uint32_t>(m_pipeline->crc());
    // The zip step compares these with the backup's stat to use this stream only for the very same
    // file.
    file->mtime = after.st_mtime;
    file->device = after.st_dev;
    file->inode = after.st_ino;
    return std::shared_ptr<const DeflatedFile>(std::move(file));
}
