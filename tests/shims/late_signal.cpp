// Loaded into the program with LD_PRELOAD, this sends the program SIGTERM
// just before a read or a write begins to wait, where no handler can make
// the call return: before the first read of a file the program opened
// (descriptors above 2) that finds no data, once LATE_SIGNAL_READ_AFTER
// bytes have been read from those files; before the first write that finds
// no room, once LATE_SIGNAL_WRITE_AFTER bytes have been written to them.
// The signal comes once.

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/syscall.h>
#include <ctime>
#include <unistd.h>

namespace {

long long counted[2] = {0, 0};  // read, written
bool sent = false;

void signalBeforeWait(int fd, int which, const char* setting, short events)
{
    const char* value = std::getenv(setting);
    if (sent || fd <= 2 || value == nullptr || counted[which] < std::atoll(value))
        return;
    // ppoll, not poll: aarch64 has no poll system call.
    pollfd ready{fd, events, 0};
    const timespec now{0, 0};
    if (syscall(SYS_ppoll, &ready, 1, &now, nullptr, 0) == 0) {
        sent = true;
        kill(getpid(), SIGTERM);  // its handler has run when kill returns
    }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    signalBeforeWait(fd, 0, "LATE_SIGNAL_READ_AFTER", POLLIN);
    const ssize_t got = syscall(SYS_read, fd, buffer, size);
    if (fd > 2 && got > 0)
        counted[0] += got;
    return got;
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size)
{
    signalBeforeWait(fd, 1, "LATE_SIGNAL_WRITE_AFTER", POLLOUT);
    const ssize_t wrote = syscall(SYS_write, fd, buffer, size);
    if (fd > 2 && wrote > 0)
        counted[1] += wrote;
    return wrote;
}
