#include "files/outputfile.h"

#include "errors.h"
#include "files/iobuffer.h"
#include "files/littleendian.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace specgate {

namespace {

// A regular file is opened for reading too, so that it can be compared with
// the input. Anything else is opened for writing only: a FIFO opened for
// both would not wait for its reader, and would be one itself.
int openOutput(const std::string& name, const StopOnSignal& stop)
{
    const auto opening = [&](int access) {
        return retryInterrupted(stop, [&] { return ::open(name.c_str(), access | O_CREAT | O_CLOEXEC, 0666); });
    };
    struct stat named {};
    if (::stat(name.c_str(), &named) != 0 || S_ISREG(named.st_mode)) {
        const int fd = opening(O_RDWR);
        struct stat opened {};
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode))
            return fd;
        if (fd >= 0)
            ::close(fd);  // the name has become something else since
        // Else a file that may be written but not read, or a name that
        // cannot be opened at all: the write-only open tells which.
    }
    return opening(O_WRONLY);
}

}  // namespace

OutputFile::OutputFile(const std::string& name, const StopOnSignal& stop)
    : name(name),
      stop(stop),
      fd(openOutput(name, stop)),
      buffer(ioBufferSize)
{
    if (fd < 0)
        throw Failure{SPECGATE_FILE_OPEN_ERROR, name, SPECGATE_OUTPUT, errno};
    const mode_t type = status().st_mode;
    const int flags = ::fcntl(fd, F_GETFL);
    readable = (flags & O_ACCMODE) == O_RDWR;
    if (!S_ISREG(type))
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);  // this open file's own flag: opened by name
    eachBlockWritten = S_ISFIFO(type);
}

OutputFile::~OutputFile()
{
    if (fd < 0)
        return;
    try {
        if (!stopped)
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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        throw Failure{SPECGATE_OUTPUT_BUSY, name, SPECGATE_OUTPUT, EWOULDBLOCK};
    if (::ftruncate(fd, 0) != 0)
        throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, errno};
}

long long OutputFile::readAt(std::int64_t offset, void* to, std::size_t size) const
{
    if (!readable)
        return -1;
    return retryInterrupted(stop, [&] { return ::pread(fd, to, size, static_cast<off_t>(offset)); });
}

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

void OutputFile::append(const std::int16_t* samples, int count)
{
    const std::size_t size = 2 * static_cast<std::size_t>(std::max(count, 0));
    char* out = room(size);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples, size);  // the file's order is the machine's
    } else {
        for (int i = 0; i < count; ++i)
            putLittleEndian16(reinterpret_cast<unsigned char*>(out) + 2 * i, static_cast<std::uint16_t>(samples[i]));
    }
    used += size;
    if (eachBlockWritten)
        writeBuffer();
}

void OutputFile::writeBuffer()
{
    std::size_t done = 0;
    while (done < used) {
        const ssize_t wrote = ::write(fd, buffer.data() + done, used - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitForRoom();
        } else if (wrote < 0 && errno == EINTR) {
            if (stop && stop())
                stopWriting();
        } else {
            // A file system that takes nothing would be asked for ever.
            const int error = wrote == 0 ? EIO : errno;
            used = 0;
            throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, error};
        }
    }
    used = 0;
}

void OutputFile::waitForRoom()
{
    const int ready = waitUntilReady(fd, POLLOUT, stop);
    if (ready < 0)
        throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, errno};
    if (ready == 0)
        stopWriting();
}

void OutputFile::stopWriting()
{
    stopped = true;
    used = 0;
    throwStopped();
}

void OutputFile::close()
{
    writeBuffer();
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0 && errno != EINTR)
        throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, errno};
}

}  // namespace specgate
