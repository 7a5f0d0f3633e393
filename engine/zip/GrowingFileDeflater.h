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
// Destroying it without finish() throws the work away (the writer failed or was stopped). It never writes to
// the followed file.
class GrowingFileDeflater {
public:
    GrowingFileDeflater(std::string path, const std::string& spoolFolder, DeflateSettings settings = {},
                        std::chrono::milliseconds period = std::chrono::milliseconds(20));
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
    void fail(std::string why);

    const std::string m_path;
    const DeflateSettings m_settings;
    const std::chrono::milliseconds m_period;

    // Owned by the follower thread until it has been joined, then by finish().
    UniqueFd m_file;
    UniqueFd m_spool;
    std::unique_ptr<DeflatePipeline> m_pipeline;
    std::string m_failure; // why the work stopped; empty while it goes on

    mutable std::mutex m_mutex;
    std::uint64_t m_written = 0; // input bytes whose compressed blocks are in the spool (read by tests)
    std::condition_variable_any m_wake;
    std::jthread m_thread; // last: starts once everything above is ready
};
