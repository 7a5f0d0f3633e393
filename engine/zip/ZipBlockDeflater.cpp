/*
 * Compresses one open file in fixed-size blocks on worker threads and returns the compressed
 * pieces in file order. BlockDeflater keeps a queue of blocks guarded by one mutex. Workers take
 * blocks from it, read and compress them, and mark each one done, waking any waiters through a
 * second condition variable. DeflatePipeline runs on the caller's thread: it cuts the file into
 * blocks, caps how many are in flight, and takes them back strictly in order, folding their CRCs
 * and compressed sizes together. A generation counter lets the pipeline replace its workers with
 * ones of another priority while blocks stay queued for the new ones.
 */
#include "ZipBlockDeflater.h"

#include "DeflatePiece.h"
#include "platform/ReadAt.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <pthread.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

// The block's input is read whole; a file that ends early has changed since it was measured (ENODATA).
void compressBlock(int fd, DeflatePieceCompressor& compressor, std::vector<unsigned char>& input, DeflateBlock& block) {
    // The buffer is reused for every block of one worker, so it reallocates only when a block is
    // larger than any before it.
    input.resize(block.length);
    if (const int error = ReadExactlyAt(fd, input.data(), input.size(), block.offset); error != 0)
        throw std::system_error(error, std::generic_category());
    // Each block gets its own CRC, so workers can checksum blocks in any order;
    // DeflatePipeline::next chains them back in file order.
    block.crc = libdeflate_crc32(0, input.data(), block.length);
    compressor.compress(input.data(), block.length, block.last, block.out);
}

} // namespace

// If starting a thread throws, the threads already running are stopped and joined before
// rethrowing, because a joinable std::thread destroyed with m_workers would call std::terminate.
BlockDeflater::BlockDeflater(int fd, int level, unsigned threads, const ThreadPriority& priority)
    : m_fd(fd), m_level(level) {
    try {
        startWorkers(threads, priority, m_generation);
    } catch (...) {
        stopWorkers();
        throw;
    }
}

void BlockDeflater::startWorkers(unsigned threads, const ThreadPriority& priority, unsigned generation) {
    // At least one worker starts even when threads is 0. Each worker captures its generation and
    // ends once m_generation moves past it.
    for (unsigned i = 0; i < std::max(1u, threads); ++i)
        m_workers.emplace_back([this, generation, priority] { work(generation, priority); });
}

// The old workers go only once a new one runs: a block handed out is always done by someone.
void BlockDeflater::replaceWorkers(unsigned threads, const ThreadPriority& priority) {
    const std::size_t before = m_workers.size();
    unsigned generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // The new generation is not published yet, so the old workers keep taking blocks while the
        // new ones start.
        generation = m_generation + 1;
    }
    try {
        startWorkers(threads, priority, generation);
    } catch (...) {
        // If not one new thread started, the error is rethrown with the generation unchanged, so
        // the old workers keep going. If some started, the replacement goes ahead with fewer
        // workers.
        if (m_workers.size() == before)
            throw;
    }
    {
        std::lock_guard lock(m_mutex);
        // Publishing retires the old workers at their next wait. One that is compressing a block
        // finishes it first. Their thread objects stay in m_workers until stopWorkers joins them.
        m_generation = generation;
    }
    m_todoChanged.notify_all();
}

BlockDeflater::~BlockDeflater() {
    stopWorkers();
}

void BlockDeflater::stopWorkers() {
    {
        std::lock_guard lock(m_mutex);
        // m_stop is set under the mutex so a worker testing its wait predicate cannot miss it.
        // Workers return after their current block.
        m_stop = true;
    }
    m_todoChanged.notify_all();
    for (std::thread& worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
}

void BlockDeflater::submit(std::shared_ptr<DeflateBlock> block) {
    {
        std::lock_guard lock(m_mutex);
        m_todo.push_back(std::move(block));
    }
    // One block needs only one worker.
    m_todoChanged.notify_one();
}

bool BlockDeflater::done(const DeflateBlock& block) {
    // A worker sets block.done under this mutex, so it is read under the same mutex.
    std::lock_guard lock(m_mutex);
    return block.done;
}

void BlockDeflater::wait(const DeflateBlock& block) {
    std::unique_lock lock(m_mutex);
    // A worker writes out, crc, failed and systemError before it sets done, all under the mutex,
    // so the caller may read them without locking once this returns.
    m_blockDone.wait(lock, [&] { return block.done; });
}

void BlockDeflater::work(unsigned generation, ThreadPriority priority) {
    ApplyThreadPriority(priority);
    ::pthread_setname_np(::pthread_self(), "deflate");
    // The buffer and compressor belong to this worker and are reused across blocks. The compressor
    // is made at the first block, so an idle worker allocates none, and a failure to make it fails
    // only that block.
    std::vector<unsigned char> input;
    std::unique_ptr<DeflatePieceCompressor> compressor;
    for (;;) {
        std::shared_ptr<DeflateBlock> block;
        {
            std::unique_lock lock(m_mutex);
            // A worker of a later generation may run before the generation changes: it works beside the old ones.
            const auto retired = [&] { return static_cast<int>(generation - m_generation) < 0; };
            // Generations are compared by signed difference so the counter may wrap: generation
            // 4294967295 against m_generation 0 gives -1, which counts as retired.
            m_todoChanged.wait(lock, [&] { return m_stop || retired() || !m_todo.empty(); });
            // A retired worker leaves even when blocks are queued; newer workers take them.
            if (m_stop || retired())
                return;
            block = std::move(m_todo.front());
            m_todo.pop_front();
        }
        bool failed = false;
        int systemError = 0;
        try {
            if (!compressor)
                compressor = std::make_unique<DeflatePieceCompressor>(m_level);
            compressBlock(m_fd, *compressor, input, *block);
        } catch (const std::system_error& e) {
            failed = true;
            systemError = e.code().value();
        } catch (...) {
            failed = true;
        }
        {
            std::lock_guard lock(m_mutex);
            block->failed = failed;
            block->systemError = systemError;
            block->done = true;
        }
        // Waiters on other blocks wake too; their predicate sends them back to sleep.
        m_blockDone.notify_all();
    }
}

namespace {

unsigned processors() {
    // hardware_concurrency may return 0 when the count is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned workerCount(unsigned threads) {
    return threads > 0 ? threads : processors();
}

unsigned workersBesideWriter(const DeflateSettings& settings) {
    // One processor gives 1 - 1 = 0, which is raised to 1; eight processors give seven workers.
    return settings.threadsBesideWriter > 0 ? settings.threadsBesideWriter : std::max(1u, processors() - 1);
}

} // namespace

// Blocks below 64 KiB lose ratio to the sync markers; larger than 64 MiB they only cost memory.
DeflatePipeline::DeflatePipeline(int fd, const DeflateSettings& settings, bool besideWriter)
    : m_blockSize(std::clamp<std::size_t>(settings.blockSize, 65536, 64 << 20)),
      m_threads(workerCount(settings.threads)), m_priority(settings.priority), m_besideWriter(besideWriter),
      m_inFlightLimit(2 * m_threads + 2),
      m_deflater(fd, settings.level, besideWriter ? workersBesideWriter(settings) : m_threads,
                 besideWriter ? StepBelow(settings.priority) : settings.priority) {}

void DeflatePipeline::writerEnded() {
    // A pipeline made without besideWriter never replaces its workers, and clearing the flag makes
    // a second call do nothing.
    if (!m_besideWriter)
        return;
    m_deflater.replaceWorkers(m_threads, m_priority);
    m_besideWriter = false;
}

void DeflatePipeline::submit(std::uint64_t size, bool final) {
    // The limit is 2 × threads + 2; four workers allow ten blocks, about 40 MiB of input with 4
    // MiB blocks.
    while (!m_lastSubmitted && m_inFlight.size() < m_inFlightLimit) {
        const std::uint64_t remaining = size - m_submitted;
        // Example: with 4 MiB blocks and an 8 MiB file still growing, block 0 goes out; the rest
        // (exactly 4 MiB) waits, since it might still end the stream.
        if (!final && remaining <= m_blockSize)
            return;
        auto block = std::make_shared<DeflateBlock>();
        block->offset = m_submitted;
        // With final and an empty file, remaining is 0: one block of length 0 that is also last.
        block->length = static_cast<std::size_t>(std::min<std::uint64_t>(m_blockSize, remaining));
        m_submitted += block->length;
        block->last = final && m_submitted == size;
        m_lastSubmitted = block->last;
        m_inFlight.push_back(block);
        m_deflater.submit(std::move(block));
    }
}

std::shared_ptr<DeflateBlock> DeflatePipeline::next(bool wait) {
    if (m_inFlight.empty())
        return nullptr;
    // Only the front block is checked, so blocks come back in file order even when later ones
    // finish first.
    std::shared_ptr<DeflateBlock> block = m_inFlight.front();
    if (wait)
        m_deflater.wait(*block);
    else if (!m_deflater.done(*block))
        return nullptr;
    // The failed block stays at the front and the counters stay put, so every later call returns
    // it again.
    if (block->failed)
        return block;
    m_inFlight.pop_front();
    // crc32_combine64 appends the block's CRC given its length; m_crc starts at 0, the CRC of
    // empty input.
    m_crc = crc32_combine64(m_crc, block->crc, static_cast<z_off64_t>(block->length));
    m_compressedSize += block->out.size();
    // Blocks come back contiguous, so the end of this block is the count of bytes taken.
    m_taken = block->offset + block->length;
    return block;
}
