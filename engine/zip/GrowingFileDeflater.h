#pragma once

#include "ZipBlockDeflater.h"
#include "ZipDeflateSource.h"
#include "platform/Status.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Compresses a file while another process writes it (GBAK's output), so the zip step after it has only the
// last blocks left to do. It follows the file at path from the moment it appears, and compresses each block of
// settings.blockSize once the file has grown past it, exactly as NewDeflateSource would compress the finished
// file (same blocks, same stream). The stream goes to an unnamed temporary file in spoolFolder, which vanishes
// with this object unless finish() hands it on. Only a few blocks are in memory at a time.
//
// The writer comes first: while it writes, the workers are settings.threadsBesideWriter, a step below
// settings.priority (DeflatePipeline::besideWriter); finish() hands the rest to all of them at settings.priority.
// Its own thread, which writes the spool, and the read of the whole file in finish() run at settings.priority.
//
// Destroying it without finish() throws the work away (the writer failed or was stopped). It never writes to
// the followed file.
//
// The spool must never cost the writer the space it needs (the spool folder is the backup's). The spool only
// writes while its file system keeps, after the write, a reserve free: the larger of minimumReserve and eight
// times the most the file has grown between two looks, which stands for what the writer can add before the next
// look. As soon as free space falls below the reserve, or a write to the spool fails, the work stops and the
// spool is closed at once, giving its space back while the writer goes on; finish() then says why, and the
// caller compresses the finished file instead.
class GrowingFileDeflater {
public:
    static constexpr std::uint64_t DefaultMinimumReserve = std::uint64_t{64} << 20;

    GrowingFileDeflater(std::string path, const std::string& spoolFolder, DeflateSettings settings = {},
                        std::chrono::milliseconds period = std::chrono::milliseconds(20),
                        std::uint64_t minimumReserve = DefaultMinimumReserve);
    ~GrowingFileDeflater();
    GrowingFileDeflater(const GrowingFileDeflater&) = delete;
    GrowingFileDeflater& operator=(const GrowingFileDeflater&) = delete;

    // The writer has ended successfully: compresses the rest and checks that the file, read again whole, is what
    // was compressed (a writer that went back and changed written bytes would otherwise go unnoticed). Returns the
    // stream, or why there is none; the caller then compresses the file as usual. Call once.
    Result<std::shared_ptr<const DeflatedFile>> finish();

    // Bytes of the file compressed so far (for tests).
    std::uint64_t compressed() const;

private:
    void follow(std::stop_token stop);
    // One look at the file: opens it once it is there, hands out the blocks it has grown past, writes what is
    // done. False once the work has failed.
    bool step(bool final);
    bool openFile();
    bool writeDoneBlocks(bool wait);
    // Whether the spool may take bytes more and still leave the reserve free; fails the work when not.
    bool roomFor(std::uint64_t bytes);
    void fail(std::string why);

    const std::string m_path;
    const DeflateSettings m_settings;
    const std::chrono::milliseconds m_period;
    const std::uint64_t m_minimumReserve;

    // Owned by the follower thread until it has been joined, then by finish().
    UniqueFd m_file;
    UniqueFd m_spool;
    std::unique_ptr<DeflatePipeline> m_pipeline;
    std::string m_failure;             // why the work stopped; empty while it goes on
    std::uint64_t m_lookedAt = 0;      // the file's size at the last look
    std::uint64_t m_fastestGrowth = 0; // the most it grew between two looks

    mutable std::mutex m_mutex;
    std::uint64_t m_written = 0; // input bytes whose compressed blocks are in the spool (read by tests)
    std::condition_variable_any m_wake;
    std::jthread m_thread; // last: starts once everything above is ready
};
