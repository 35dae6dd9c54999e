/*
 * Collects output bytes in memory and writes them to a descriptor in large pieces. Both append
 * forms get their place from room(), copy there and then advance used, the count of bytes still
 * pending; writeBuffer() drains them. claim() belongs before the first append, because emptying
 * the file later would discard what was already written. close() reports a late write error, which
 * the destructor can only swallow.
 */
#include "outputfile.h"

#include "errors.h"
#include "iobuffer.h"
#include "littleendian.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace specgate {

OutputFile::OutputFile(const std::string& name, const StopOnSignal& stop)
    : name(name),
      fd(retryInterrupted(stop, [&] { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666); })),
      buffer(ioBufferSize)
{
    if (fd < 0)
        throw Failure{SPECGATE_FILE_OPEN_ERROR, name, SPECGATE_OUTPUT, errno};
}

OutputFile::~OutputFile()
{
    // close() leaves fd at -1, so a file closed explicitly is not written or closed again here.
    if (fd < 0)
        return;
    try {
        writeBuffer();
    } catch (const Failure&) {
        // Already unwinding from the failure that matters.
    }
    ::close(fd);
}

struct stat OutputFile::status() const
{
    struct stat info {};
    ::fstat(fd, &info);  // cannot fail on a descriptor that is open
    return info;
}

void OutputFile::claim()
{
    if (!S_ISREG(status().st_mode))
        return;  // devices and pipes: many runs may share /dev/null
    // The lock comes before the truncation, so that a file another run is writing keeps its
    // contents.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        throw Failure{SPECGATE_OUTPUT_BUSY, name, SPECGATE_OUTPUT, EWOULDBLOCK};
    if (::ftruncate(fd, 0) != 0)
        throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, errno};
}

// The pointer holds only until the next call, which may reuse or reallocate the buffer; the caller
// adds size to used itself.
char* OutputFile::room(std::size_t size)
{
    if (used + size > buffer.size()) {
        writeBuffer();
        if (size > buffer.size())
            buffer.resize(size);  // a block larger than the buffer: grown once
    }
    return buffer.data() + used;
}

void OutputFile::append(const char* bytes, std::size_t size)
{
    std::memcpy(room(size), bytes, size);
    used += size;
}

void OutputFile::append(const std::int16_t* samples, int n)
{
    // A negative n counts as no samples; 512 samples make 1024 bytes.
    const std::size_t size = 2 * static_cast<std::size_t>(std::max(n, 0));
    char* out = room(size);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples, size);  // the file's order is the machine's
    } else {
        for (int i = 0; i < n; ++i)
            putLittleEndian16(reinterpret_cast<unsigned char*>(out) + 2 * i, static_cast<std::uint16_t>(samples[i]));
    }
    used += size;
}

void OutputFile::writeBuffer()
{
    std::size_t done = 0;
    while (done < used) {
        // A write may take only part: of 1000 bytes, 600 may go first, and the next pass offers
        // the other 400.
        const ssize_t wrote = ::write(fd, buffer.data() + done, used - done);
        if (wrote < 0 && errno == EINTR)
            continue;  // the run ends at the next block if it is to
        if (wrote < 0) {
            // Dropping the pending bytes keeps the destructor from trying the failed write again.
            used = 0;
            throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, errno};
        }
        done += static_cast<std::size_t>(wrote);
    }
    used = 0;
}

void OutputFile::close()
{
    writeBuffer();
    const int closing = fd;
    // Cleared before the result is known, so that the destructor cannot close the same number
    // twice if this throws.
    fd = -1;
    if (::close(closing) != 0 && errno != EINTR)
        throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, errno};
}

}  // namespace specgate
