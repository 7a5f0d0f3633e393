#include "ZipBlockDeflater.h"

#include "DeflatePiece.h"
#include "platform/ReadAt.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace {

// The block's input is read whole; a file that ends early has changed since it was measured (ENODATA).
void compressBlock(int fd, DeflatePieceCompressor& compressor, std::vector<unsigned char>& input, DeflateBlock& block) {
    input.resize(block.length);
    if (const int error = ReadExactlyAt(fd, input.data(), input.size(), block.offset); error != 0)
        throw std::system_error(error, std::generic_category());
    block.crc = libdeflate_crc32(0, input.data(), block.length);
    compressor.compress(input.data(), block.length, block.last, block.out);
}

} // namespace

BlockDeflater::BlockDeflater(int fd, int level, unsigned threads) : m_fd(fd), m_level(level) {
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

bool BlockDeflater::done(const DeflateBlock& block) {
    std::lock_guard lock(m_mutex);
    return block.done;
}

void BlockDeflater::wait(const DeflateBlock& block) {
    std::unique_lock lock(m_mutex);
    m_blockDone.wait(lock, [&] { return block.done; });
}

void BlockDeflater::work() {
    std::vector<unsigned char> input;
    std::unique_ptr<DeflatePieceCompressor> compressor;
    for (;;) {
        std::shared_ptr<DeflateBlock> block;
        {
            std::unique_lock lock(m_mutex);
            m_todoChanged.wait(lock, [&] { return m_stop || !m_todo.empty(); });
            if (m_stop)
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
        m_blockDone.notify_all();
    }
}

namespace {

std::size_t workerCount(unsigned threads) {
    return threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

// Blocks below 64 KiB lose ratio to the sync markers; larger than 64 MiB they only cost memory.
DeflatePipeline::DeflatePipeline(int fd, const DeflateSettings& settings)
    : m_blockSize(std::clamp<std::size_t>(settings.blockSize, 65536, 64 << 20)),
      m_inFlightLimit(2 * workerCount(settings.threads) + 2),
      m_deflater(fd, settings.level, static_cast<unsigned>(workerCount(settings.threads))) {}

void DeflatePipeline::submit(std::uint64_t size, bool final) {
    while (!m_lastSubmitted && m_inFlight.size() < m_inFlightLimit) {
        const std::uint64_t remaining = size - m_submitted;
        if (!final && remaining <= m_blockSize)
            return;
        auto block = std::make_shared<DeflateBlock>();
        block->offset = m_submitted;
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
    std::shared_ptr<DeflateBlock> block = m_inFlight.front();
    if (wait)
        m_deflater.wait(*block);
    else if (!m_deflater.done(*block))
        return nullptr;
    if (block->failed)
        return block;
    m_inFlight.pop_front();
    m_crc = crc32_combine64(m_crc, block->crc, static_cast<z_off64_t>(block->length));
    m_compressedSize += block->out.size();
    m_taken = block->offset + block->length;
    return block;
}
