/*
 * Compresses one open file into a raw deflate stream on a pool of worker threads, one block at a
 * time. submit queues a block and wakes one worker. The worker reads the block together with up to
 * 32 KiB of the bytes before it, which serve as its dictionary, and deflates it with a private
 * zlib stream. It then marks the block done under the shared mutex, and wait returns. Every block
 * except the last ends byte-aligned, so the outputs, appended in block order, form one stream.
 */
#include "ZipBlockDeflater.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

constexpr std::size_t kWindowSize = 32768;

// A raw deflate stream (no zlib header), as zip entries hold it.
class Deflater {
public:
    explicit Deflater(int level) {
        // Negative window bits select a raw stream with a 32 KiB window and no zlib header or
        // trailer.
        if (deflateInit2(&m_stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&m_stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses input (whose first dictionaryLength bytes are only the dictionary) into block.out.
    void compress(const std::vector<unsigned char>& input, std::size_t dictionaryLength, DeflateBlock& block);

private:
    z_stream m_stream{};
};

void Deflater::compress(const std::vector<unsigned char>& input, std::size_t dictionaryLength, DeflateBlock& block) {
    // Each block starts from a fresh stream state; the only history it keeps is the dictionary set
    // next.
    if (deflateReset(&m_stream) != Z_OK)
        throw std::runtime_error("deflateReset");
    if (dictionaryLength > 0 &&
        deflateSetDictionary(&m_stream, input.data(), static_cast<uInt>(dictionaryLength)) != Z_OK)
        throw std::runtime_error("deflateSetDictionary");
    m_stream.next_in = const_cast<unsigned char*>(input.data() + dictionaryLength);
    m_stream.avail_in = static_cast<uInt>(block.length);
    // A sync flush adds an empty stored block (5 bytes) after what deflateBound allows for.
    block.out.resize(deflateBound(&m_stream, block.length) + 16);
    // A sync flush leaves the output on a byte boundary, so the next block's output can be
    // appended directly.
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    std::size_t produced = 0;
    for (;;) {
        m_stream.next_out = block.out.data() + produced;
        m_stream.avail_out = static_cast<uInt>(block.out.size() - produced);
        const int rc = deflate(&m_stream, flush);
        produced = block.out.size() - m_stream.avail_out;
        if (rc == Z_STREAM_ERROR)
            throw std::runtime_error("deflate");
        // With a sync flush, zlib may still hold output when avail_out reaches 0, so the loop only
        // ends once input is consumed and space remains.
        const bool complete = block.last ? rc == Z_STREAM_END : m_stream.avail_in == 0 && m_stream.avail_out > 0;
        if (complete)
            break;
        // The loop grows the buffer by 32 KiB and continues; the bytes already produced are kept.
        block.out.resize(block.out.size() + kWindowSize);
    }
    block.out.resize(produced);
}

// Reads exactly length bytes at offset; a file that ends early has changed since it was measured.
void readAt(int fd, unsigned char* data, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        // pread leaves the shared descriptor's file offset untouched, so workers can read at once.
        const ssize_t n = pread(fd, data, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category());
        if (n == 0)
            throw std::system_error(ENODATA, std::generic_category());
        data += n;
        length -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

void compressBlock(int fd, Deflater& deflater, std::vector<unsigned char>& input, DeflateBlock& block) {
    // A block at offset 10000 gets a 10000-byte dictionary and is read from 0; at offset 100000 it
    // gets 32768 bytes and is read from 67232.
    const std::size_t dictionaryLength = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, block.offset));
    input.resize(dictionaryLength + block.length);
    readAt(fd, input.data(), input.size(), block.offset - dictionaryLength);
    // The CRC covers only the block's own bytes, not the dictionary.
    block.crc = crc32_z(0, input.data() + dictionaryLength, block.length);
    deflater.compress(input, dictionaryLength, block);
}

} // namespace

BlockDeflater::BlockDeflater(int fd, int level, unsigned threads) : m_fd(fd), m_level(level) {
    // hardware_concurrency may return 0, so at least one worker is started.
    const unsigned count = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    try {
        for (unsigned i = 0; i < count; ++i)
            m_workers.emplace_back([this] { work(); });
    } catch (...) {
        stopWorkers();
        throw;
    }
}

BlockDeflater::~BlockDeflater() {
    stopWorkers();
}

void BlockDeflater::stopWorkers() {
    {
        // Setting the flag under the mutex means no worker can miss it between its check and its
        // wait.
        std::lock_guard lock(m_mutex);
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
    m_todoChanged.notify_one();
}

void BlockDeflater::wait(const DeflateBlock& block) {
    std::unique_lock lock(m_mutex);
    // done is read under the same mutex that the worker holds when it sets it.
    m_blockDone.wait(lock, [&] { return block.done; });
}

void BlockDeflater::work() {
    std::vector<unsigned char> input;
    std::unique_ptr<Deflater> deflater;
    for (;;) {
        std::shared_ptr<DeflateBlock> block;
        {
            std::unique_lock lock(m_mutex);
            m_todoChanged.wait(lock, [&] { return m_stop || !m_todo.empty(); });
            // Stop is checked before the queue, so blocks still queued at stop are never
            // processed.
            if (m_stop)
                return;
            block = std::move(m_todo.front());
            m_todo.pop_front();
        }
        bool failed = false;
        int systemError = 0;
        try {
            // Each worker creates its deflater once and reuses it; if creation fails, only this
            // block fails and the next one tries again.
            if (!deflater)
                deflater = std::make_unique<Deflater>(m_level);
            compressBlock(m_fd, *deflater, input, *block);
        } catch (const std::system_error& e) {
            failed = true;
            // The errno from reads, including ENODATA for a file that ended early, is kept; zlib
            // or allocation failures leave systemError at 0.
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
        // Waiters for different blocks share this condition variable, so all of them are woken.
        m_blockDone.notify_all();
    }
}
