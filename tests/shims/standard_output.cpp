// Loaded into the program with LD_PRELOAD, this stands for a standard output
// that misbehaves: with STANDARD_OUTPUT=takes-nothing every write to
// descriptor 1 returns 0, as some FUSE file systems do; with
// STANDARD_OUTPUT=interrupted every other write to it fails with EINTR
// before writing anything, as if a signal that ends nothing had come.
//
// A program that asks a standard output that takes nothing again and again
// would do so for ever: after a hundred asks the shim says so on standard
// error and ends the program with status 3, so that a test fails at once,
// not at its deadline.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool interruptNext = true;
int tookNothing = 0;

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t size)
{
    const char* setting = std::getenv("STANDARD_OUTPUT");
    if (fd == 1 && setting != nullptr && std::strcmp(setting, "takes-nothing") == 0) {
        if (++tookNothing > 100) {
            const char text[] = "standard output asked again after it took nothing 100 times\n";
            syscall(SYS_write, 2, text, sizeof text - 1);
            _exit(3);
        }
        return 0;
    }
    if (fd == 1 && setting != nullptr && std::strcmp(setting, "interrupted") == 0) {
        interruptNext = !interruptNext;
        if (!interruptNext) {
            errno = EINTR;
            return -1;
        }
    }
    return syscall(SYS_write, fd, buffer, size);
}
