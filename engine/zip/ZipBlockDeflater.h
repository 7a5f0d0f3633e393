#pragma once

#include "platform/ThreadPriority.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// How a file is deflated before libzip stores it: independent blocks compressed on worker threads with
// libdeflate (DeflatePieceCompressor). Measured with zip_bench (the driver of bench/zip_bench.sh, with AES) on a
// 291 MB gbak backup of bench/text_rows.py's order lines, against zip -9's 60.4 MB (archive size, CPU time on one
// thread):
//   level 6, 1 MiB blocks: +5.4 %, 4.9 s     level 7, 1 MiB: +2.5 %, 7.1 s     level 7, 2 MiB: +2.1 %, 7.2 s
//   level 7, 4 MiB blocks: +1.9 %, 7.3 s     level 8, 1 MiB: +1.4 %, 13.7 s    level 9, 1 MiB: +1.2 %, 16.7 s
// Level 7 in blocks of 4 MiB is the least CPU within 2 % of zip -9 (each block starts without the history of
// the one before, which larger blocks pay less often). Two workers peak at about 37 MB of memory (16 MB in
// blocks of 1 MiB).
struct DeflateSettings {
    int level = 7;
    std::size_t blockSize = std::size_t{4} << 20;
    unsigned threads = 0; // 0: one per processor
    // Of every worker thread (a run gives them its task's).
    ThreadPriority priority;
    // While the file's writer still runs (DeflatePipeline::besideWriter): this many workers (0: one per processor
    // but one, at least one) one step below priority (StepBelow), so the writer keeps its processor.
    unsigned threadsBesideWriter = 0;
};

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
// (DeflatePieceCompressor): the outputs, in the order of the blocks, concatenate to the whole stream. Each worker
// runs with the priority it was started with, and is named "deflate" (as the system lists threads).
class BlockDeflater {
public:
    BlockDeflater(int fd, int level, unsigned threads, const ThreadPriority& priority);
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    void submit(std::shared_ptr<DeflateBlock> block);
    // Whether the block is done (compressed or failed), without waiting.
    bool done(const DeflateBlock& block);
    // Waits until the block is done (compressed or failed).
    void wait(const DeflateBlock& block);
    // Starts threads new workers with this priority and retires the ones before: they end once their block is
    // done. A priority cannot always be raised again on the same thread, hence new threads.
    void replaceWorkers(unsigned threads, const ThreadPriority& priority);

private:
    void startWorkers(unsigned threads, const ThreadPriority& priority, unsigned generation);
    void work(unsigned generation, ThreadPriority priority);
    void stopWorkers();

    const int m_fd;
    const int m_level;
    unsigned m_generation = 0; // workers of an earlier generation end
    std::mutex m_mutex;
    std::condition_variable m_todoChanged;
    std::condition_variable m_blockDone;
    std::deque<std::shared_ptr<DeflateBlock>> m_todo;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

// The deflate stream of one open file, block by block: hands the blocks out in order to a BlockDeflater, keeps a
// few blocks per worker in flight (enough to keep every core busy, few enough to bound the memory), and takes the
// compressed blocks back in order, adding up the stream's CRC-32 and sizes. Both the compression of a finished
// file and that of a file still being written use it, so they make the same blocks and the same stream.
class DeflatePipeline {
public:
    // With besideWriter, the file's writer still runs and is what matters most: the pipeline starts with
    // settings.threadsBesideWriter workers one step below settings.priority, until writerEnded().
    DeflatePipeline(int fd, const DeflateSettings& settings, bool besideWriter = false);

    // The writer has ended: settings.threads workers with settings.priority take over.
    void writerEnded();

    // Hands out further blocks of the file's first size bytes, up to the in-flight limit. While the file may
    // still grow (not final), a block is handed out only once the file has grown past its end, so the block that
    // ends the stream is known to be the last; with final, size is the whole file and its last block ends the
    // stream (an empty file makes one empty block).
    void submit(std::uint64_t size, bool final);
    // The first block in flight once it is done (with wait, waits for it), taken out of the pipeline and added
    // to the stream's CRC and sizes unless it failed; nullptr when nothing is in flight or, without wait, the
    // first block is not done yet. A failed block is returned as it is: the stream cannot go on.
    std::shared_ptr<DeflateBlock> next(bool wait);

    // Every block up to the last one has been taken.
    bool finished() const { return m_lastSubmitted && m_inFlight.empty(); }
    bool lastSubmitted() const { return m_lastSubmitted; }
    bool idle() const { return m_inFlight.empty(); }
    // Input bytes handed out, and those whose compressed blocks have been taken.
    std::uint64_t submitted() const { return m_submitted; }
    std::uint64_t taken() const { return m_taken; }
    unsigned long crc() const { return m_crc; }
    std::uint64_t compressedSize() const { return m_compressedSize; }

private:
    const std::size_t m_blockSize;
    const unsigned m_threads;
    const ThreadPriority m_priority;
    bool m_besideWriter;
    const std::size_t m_inFlightLimit;
    BlockDeflater m_deflater; // its workers are joined before the blocks below go
    std::deque<std::shared_ptr<DeflateBlock>> m_inFlight;
    std::uint64_t m_submitted = 0;
    std::uint64_t m_taken = 0;
    bool m_lastSubmitted = false;
    unsigned long m_crc = 0;
    std::uint64_t m_compressedSize = 0;
};
