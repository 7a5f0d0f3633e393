#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One block of the input file and, once compressed, its piece of the deflate stream.
struct DeflateBlock {
    std::uint64_t offset = 0;
    std::size_t length = 0;
    bool last = false; // ends the stream; every other block ends with an empty stored block on a byte boundary

    // Filled by a worker.
    std::vector<unsigned char> out;
    unsigned long crc = 0; // CRC-32 of the block's input
    int systemError = 0;   // errno of a failed read
    bool failed = false;   // read or compression failed
    bool done = false;
};

// Worker threads that compress blocks of one open file (read with pread) into pieces of one raw deflate stream
// (DeflatePieceCompressor): the outputs, in the order of the blocks, concatenate to the whole stream.
class BlockDeflater {
public:
    BlockDeflater(int fd, int level, unsigned threads);
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    void submit(std::shared_ptr<DeflateBlock> block);
    // Whether the block is done (compressed or failed), without waiting.
    bool done(const DeflateBlock& block);
    // Waits until the block is done (compressed or failed).
    void wait(const DeflateBlock& block);

private:
    void work();
    void stopWorkers();

    const int m_fd;
    const int m_level;
    std::mutex m_mutex;
    std::condition_variable m_todoChanged;
    std::condition_variable m_blockDone;
    std::deque<std::shared_ptr<DeflateBlock>> m_todo;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};
