// Loaded into the program with LD_PRELOAD, this stands for a failing disk:
// reads of any file the program opens (descriptors above 2) deliver the first
// FAILING_READ_AFTER bytes, then fail with EIO.

#include <cerrno>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long long delivered = 0;

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    if (fd <= 2)
        return syscall(SYS_read, fd, buffer, size);
    const char* setting = std::getenv("FAILING_READ_AFTER");
    const long long limit = setting != nullptr ? std::atoll(setting) : 0;
    if (delivered >= limit) {
        errno = EIO;
        return -1;
    }
    if (static_cast<long long>(size) > limit - delivered)
        size = static_cast<size_t>(limit - delivered);
    const ssize_t got = syscall(SYS_read, fd, buffer, size);
    if (got > 0)
        delivered += got;
    return got;
}
