// Loaded into the program with LD_PRELOAD, this stands for a file system
// that stops taking data without saying why: writes to any file the program
// opens (descriptors above 2) take the first FAILING_WRITE_AFTER bytes, then
// return 0, as some network and FUSE file systems do.

#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long long taken = 0;

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t size)
{
    if (fd <= 2)
        return syscall(SYS_write, fd, buffer, size);
    const char* setting = std::getenv("FAILING_WRITE_AFTER");
    const long long limit = setting != nullptr ? std::atoll(setting) : 0;
    if (taken >= limit)
        return 0;
    if (static_cast<long long>(size) > limit - taken)
        size = static_cast<size_t>(limit - taken);
    const ssize_t wrote = syscall(SYS_write, fd, buffer, size);
    if (wrote > 0)
        taken += wrote;
    return wrote;
}
