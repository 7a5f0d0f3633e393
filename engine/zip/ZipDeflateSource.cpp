/*
 * Builds libzip sources whose data is already a raw deflate stream, so libzip stores it as is
 * instead of compressing again. On every libzip open, DeflateSource starts a DeflatePipeline over
 * the whole file. Each read copies out the current compressed block, takes the next block in file
 * order, and tops the pipeline up. DeflatedFileSource reads a stream compressed earlier from its
 * temporary file. Both report their stat through fillStat: the CRC and compressed size become
 * valid only once the stream has been read to its end. sourceCallback maps libzip's commands onto
 * either class and deletes the object when libzip frees the source.
 */
#include "ZipDeflateSource.h"

#include "platform/UniqueFd.h"

#include "ZipBlockDeflater.h"
#include "platform/ReadAt.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Up to this size libzip is told the uncompressed size before it reads the data; it then writes plain
// 32-bit headers, which the compressed size (at most a few per mille more, plus the AES overhead) cannot
// outgrow. A larger file is announced without a size, so libzip writes ZIP64 headers from the start.
constexpr std::uint64_t kEarlySizeLimit = 4'000'000'000ULL;

// What both sources tell libzip about their entry: the size early when small enough, the CRC-32 and the
// compressed size once the whole stream was read.
void fillStat(zip_stat_t& st, std::uint64_t size, time_t mtime, bool finished, std::uint32_t crc,
              std::uint64_t compressedSize) {
    // ZIP_EM_NONE describes the data this source delivers, plain deflate. Any encryption is
    // applied by libzip as it writes.
    st.valid |= ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
    st.comp_method = ZIP_CM_DEFLATE;
    st.encryption_method = ZIP_EM_NONE;
    st.mtime = mtime;
    // Example: a 3 GB file announces its size before reading; a 5 GB one withholds it until
    // finished.
    if (finished || size <= kEarlySizeLimit) {
        st.valid |= ZIP_STAT_SIZE;
        st.size = size;
    }
    if (finished) {
        st.valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
        st.crc = crc;
        st.comp_size = compressedSize;
    }
}

// libzip's calls of a source, turned into member calls; failures and exceptions become libzip errors.
template <typename Source>
zip_int64_t sourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<Source*>(userdata);
    // FREE is handled outside the try block. It is where a source handed to libzip is deleted.
    if (command == ZIP_SOURCE_FREE) {
        delete self;
        return 0;
    }
    try {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            return self->open();
        case ZIP_SOURCE_READ:
            return self->read(static_cast<unsigned char*>(data), length);
        case ZIP_SOURCE_CLOSE:
            self->close();
            return 0;
        case ZIP_SOURCE_STAT: {
            // ZIP_SOURCE_GET_ARGS yields nullptr, with the error set, when the buffer is too small
            // for a zip_stat_t.
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, self->error());
            if (st == nullptr)
                return -1;
            self->stat(*st);
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(self->error(), data, length);
        case ZIP_SOURCE_SUPPORTS:
            // No seek or tell command is listed, so libzip reads the source front to back. Other
            // commands fall to default.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(self->error(), ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    } catch (const std::bad_alloc&) {
        zip_error_set(self->error(), ZIP_ER_MEMORY, 0);
    } catch (...) {
        zip_error_set(self->error(), ZIP_ER_INTERNAL, 0);
    }
    return -1;
}

class DeflateSource {
public:
    DeflateSource(int fd, const struct stat& info, const DeflateSettings& settings)
        : m_fd(fd), m_size(static_cast<std::uint64_t>(info.st_size)), m_mtime(info.st_mtime), m_settings(settings) {
        zip_error_init(&m_error);
    }
    ~DeflateSource() { zip_error_fini(&m_error); }

    zip_error_t* error() { return &m_error; }
    zip_int64_t open();
    zip_int64_t read(unsigned char* data, zip_uint64_t length);
    void close();
    void stat(zip_stat_t& st) const;

private:
    // Makes the next compressed block current; false at the end of the stream or on a failure (m_error set).
    bool nextBlock();

    UniqueFd m_fd;
    const std::uint64_t m_size;
    const time_t m_mtime;
    const DeflateSettings m_settings;
    zip_error_t m_error;

    std::unique_ptr<DeflatePipeline> m_pipeline;
    std::vector<unsigned char> m_out;
    std::size_t m_outPosition = 0;
    unsigned long m_crc = 0;
    std::uint64_t m_compressedSize = 0;
    bool m_finished = false;
};

zip_int64_t DeflateSource::open() {
    // libzip may open a source again after closing it. The old pipeline is joined and all read
    // state reset, so the stream is produced again from offset 0.
    close();
    m_out.clear();
    m_outPosition = 0;
    m_crc = 0;
    m_compressedSize = 0;
    m_finished = false;
    m_pipeline = std::make_unique<DeflatePipeline>(m_fd.get(), m_settings);
    // The file is taken to be complete at m_size; the first batch of blocks goes out at once.
    m_pipeline->submit(m_size, true);
    return 0;
}

void DeflateSource::close() {
    m_pipeline.reset(); // joins the workers before their blocks go
}

bool DeflateSource::nextBlock() {
    std::shared_ptr<DeflateBlock> block = m_pipeline ? m_pipeline->next(true) : nullptr;
    if (!block)
        return false;
    if (block->failed) {
        // A nonzero systemError is the errno of a failed read; otherwise compression failed.
        zip_error_set(&m_error, block->systemError != 0 ? ZIP_ER_READ : ZIP_ER_INTERNAL, block->systemError);
        return false;
    }
    // The swap takes the block's output without copying; the block itself is then dropped.
    m_out.swap(block->out);
    m_outPosition = 0;
    // The running totals are kept here so stat can still report them after close drops the
    // pipeline.
    m_crc = m_pipeline->crc();
    m_compressedSize = m_pipeline->compressedSize();
    // Taking a block freed a slot in flight, so another block can go out.
    m_pipeline->submit(m_size, true);
    return true;
}

zip_int64_t DeflateSource::read(unsigned char* data, zip_uint64_t length) {
    zip_uint64_t copied = 0;
    while (copied < length) {
        if (m_outPosition == m_out.size()) {
            if (!m_pipeline || m_pipeline->idle()) {
                // The stream ended only if its last block was handed out. m_finished is what makes
                // stat report the CRC and compressed size. The count copied may fall short of
                // length, and it is 0 once at the end.
                m_finished = m_pipeline && m_pipeline->lastSubmitted();
                break;
            }
            if (!nextBlock())
                return -1;
            continue;
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<zip_uint64_t>(length - copied, m_out.size() - m_outPosition));
        std::memcpy(data + copied, m_out.data() + m_outPosition, n);
        m_outPosition += n;
        copied += n;
    }
    return static_cast<zip_int64_t>(copied);
}

void DeflateSource::stat(zip_stat_t& st) const {
    fillStat(st, m_size, m_mtime, m_finished, static_cast<std::uint32_t>(m_crc), m_compressedSize);
}

// The stream of a DeflatedFile, read from its temporary file.
class DeflatedFileSource {
public:
    // The shared pointer keeps the DeflatedFile and its stream open while libzip holds this
    // source.
    explicit DeflatedFileSource(std::shared_ptr<const DeflatedFile> file) : m_file(std::move(file)) {
        zip_error_init(&m_error);
    }
    ~DeflatedFileSource() { zip_error_fini(&m_error); }

    zip_error_t* error() { return &m_error; }
    // Reopening replays the stream from its start. close does nothing because the stream belongs
    // to the DeflatedFile.
    zip_int64_t open() {
        m_offset = 0;
        m_finished = false;
        return 0;
    }
    zip_int64_t read(unsigned char* data, zip_uint64_t length);
    void close() {}
    void stat(zip_stat_t& st) const {
        fillStat(st, m_file->size, m_file->mtime, m_finished, m_file->crc, m_file->compressedSize);
    }

private:
    const std::shared_ptr<const DeflatedFile> m_file;
    zip_error_t m_error;
    std::uint64_t m_offset = 0;
    bool m_finished = false;
};

zip_int64_t DeflatedFileSource::read(unsigned char* data, zip_uint64_t length) {
    // At the end of the stream wanted is 0 and 0 is returned, which libzip takes as end of data.
    const std::uint64_t wanted = std::min<std::uint64_t>(length, m_file->compressedSize - m_offset);
    if (const int error = ReadExactlyAt(m_file->stream.get(), data, static_cast<std::size_t>(wanted), m_offset);
        error != 0) {
        zip_error_set(&m_error, ZIP_ER_READ, error);
        return -1;
    }
    m_offset += wanted;
    // Once the last byte is delivered, stat reports the stored CRC and compressed size.
    m_finished = m_offset == m_file->compressedSize;
    return static_cast<zip_int64_t>(wanted);
}

} // namespace

zip_source_t* NewDeflateSource(const std::string& path, const DeflateSettings& settings, zip_error_t* error) {
    // O_CLOEXEC keeps the descriptor out of child processes started meanwhile.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0) {
        zip_error_set(error, ZIP_ER_OPEN, errno);
        return nullptr;
    }
    // Only a regular file has a meaningful st_size to split into blocks: a directory fails with
    // EISDIR, anything else with EINVAL.
    if (!S_ISREG(info.st_mode)) {
        zip_error_set(error, ZIP_ER_OPEN, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        return nullptr;
    }
    auto* source = new DeflateSource(fd.release(), info, settings);
    zip_source_t* zs = zip_source_function_create(&sourceCallback<DeflateSource>, source, error);
    // libzip did not take the source, so it is deleted here, which also closes the descriptor.
    if (zs == nullptr)
        delete source;
    return zs;
}

zip_source_t* NewDeflatedFileSource(std::shared_ptr<const DeflatedFile> file, zip_error_t* error) {
    auto* source = new DeflatedFileSource(std::move(file));
    zip_source_t* zs = zip_source_function_create(&sourceCallback<DeflatedFileSource>, source, error);
    if (zs == nullptr)
        delete source;
    return zs;
}
