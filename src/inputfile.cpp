/*
 * Reads a file descriptor through a 64 KiB buffer. The bytes from next up to filled are still
 * unread; read hands them out and refills the buffer when they run out, and seek discards them.
 */
#include "inputfile.h"

#include "errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t bufferCapacity = 64 * 1024;

}  // namespace

InputFile::InputFile(const std::string& name) : name(name), fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (fd < 0)
        throw FileOpenError{name};
    // A directory opens like a file on Linux but cannot be read as one.
    struct stat info {};
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw FileOpenError{name};
    }
    buffer.resize(bufferCapacity);
}

InputFile::~InputFile()
{
    ::close(fd);
}

std::size_t InputFile::read(void* to, std::size_t size)
{
    char* out = static_cast<char*>(to);
    std::size_t done = 0;
    // Goes on after short reads, as from a pipe, so a result below size means that the input
    // ended.
    while (done < size) {
        if (next == filled) {
            if (endReached)
                break;
            ssize_t got = 0;
            do
                got = ::read(fd, buffer.data(), buffer.size());
            while (got < 0 && errno == EINTR);
            if (got < 0)
                throw ReadError{name};
            next = 0;
            filled = static_cast<std::size_t>(got);
            // Once set, later calls return without another system call until seek clears it.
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

void InputFile::seek(std::int64_t offset)
{
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        throw ReadError{name};
    // The buffered bytes belong to the old position.
    next = filled = 0;
    endReached = false;
}

std::optional<std::int64_t> InputFile::regularFileSize() const
{
    struct stat info {};
    // Only for a regular file is st_size taken as the length; a pipe gives no value.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}
