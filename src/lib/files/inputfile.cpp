#include "files/inputfile.h"

#include "errors.h"
#include "files/iobuffer.h"
#include "files/runlock.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace specgate_internal {

InputFile::InputFile(const std::string& name, const StopOnSignal& stop)
    : name(name),
      stop(stop),
      fd(retryInterrupted(stop, [&] { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }))
{
    if (fd < 0)
        throw Failure{SPECGATE_FILE_OPEN_ERROR, name, SPECGATE_INPUT, errno};
    const mode_t type = status().st_mode;
    // A directory opens like a file on Linux but cannot be read as one.
    if (S_ISDIR(type)) {
        ::close(fd);
        throw Failure{SPECGATE_FILE_OPEN_ERROR, name, SPECGATE_INPUT, EISDIR};
    }
    // A run that is to copy into this file, or writes it as its new file,
    // holds it locked until it is done; read now, it could be half written.
    // The shared lock, held to the end, keeps such runs from starting
    // meanwhile; a run that renames over it leaves this open file as it is.
    // Where the file system has no locks, the run goes on.
    if (S_ISREG(type) && runlock::take(fd, LOCK_SH) == runlock::Lock::held) {
        const Failure held = runlock::heldBy(SPECGATE_INPUT_BUSY, name, SPECGATE_INPUT, fd);
        ::close(fd);
        throw held;
    }
    // A pipe or a device is read without blocking, and waited for with poll,
    // so that a signal ends the wait whenever it comes (signalwait.h). The
    // flag is this open file's own: it was opened by name.
    if (!S_ISREG(type))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    buffer.resize(ioBufferSize);
}

InputFile::~InputFile()
{
    ::close(fd);
}

std::size_t InputFile::read(void* to, std::size_t size)
{
    char* out = static_cast<char*>(to);
    std::size_t done = 0;
    while (done < size) {
        if (next == filled) {
            if (endReached)
                break;
            const ssize_t got = readSome();
            next = 0;
            filled = static_cast<std::size_t>(got);
            endReached = got == 0;
            continue;
        }
        const std::size_t part = std::min(size - done, filled - next);
        std::memcpy(out + done, buffer.data() + next, part);
        next += part;
        done += part;
    }
    return done;
}

ssize_t InputFile::readSome()
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got >= 0)
            return got;
        if (errno == EINTR) {
            throwIfStopped(stop);
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw Failure{SPECGATE_READ_ERROR, name, SPECGATE_INPUT, errno};
        const int ready = waitUntilReady(fd, POLLIN, stop);
        if (ready < 0)
            throw Failure{SPECGATE_READ_ERROR, name, SPECGATE_INPUT, errno};
        if (ready == 0)
            throwStopped();
    }
}

struct stat InputFile::status() const
{
    struct stat info {};
    ::fstat(fd, &info);  // cannot fail on a descriptor that is open
    return info;
}

std::optional<std::int64_t> InputFile::regularFileSize() const
{
    const struct stat info = status();
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}

}  // namespace specgate_internal
