// Loaded into the program with LD_PRELOAD, this sends the program SIGTERM
// just before a read or a write begins to wait, where no handler can make
// the call return: before the first read of a file the program opened
// (descriptors above 2) that finds no data, once LATE_SIGNAL_READ_AFTER
// bytes have been read from those files; before the first write that finds
// no room, once LATE_SIGNAL_WRITE_AFTER bytes have been written to them.
// The signal comes once. poll says a pipe has no room once its last page is
// in use, though a short write still fits there: with LATE_SIGNAL_PIPE_ROOM
// set, a write to a pipe finds no room where its bytes exceed the pipe's
// size less what is unread (exact for a pipe of one page). With
// LATE_SIGNAL_STANDARD_ERROR set, the signal comes instead just before the
// first text put on standard error (fputs, which the warnings are written
// with; stdio's own writes do not go through write() here): while the first
// warning is written.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long long counted[2] = {0, 0};  // read, written
bool sent = false;

bool findsNoRoomInPipe(int fd, size_t size)
{
    struct stat file {};
    int unread = 0;
    const int room = fstat(fd, &file) == 0 && S_ISFIFO(file.st_mode) ? fcntl(fd, F_GETPIPE_SZ) : -1;
    return room >= 0 && ioctl(fd, FIONREAD, &unread) == 0 && static_cast<long long>(size) > room - unread;
}

void signalBeforeWait(int fd, int which, const char* setting, short events, size_t size)
{
    const char* value = std::getenv(setting);
    if (sent || fd <= 2 || value == nullptr || counted[which] < std::atoll(value))
        return;
    bool waits = false;
    if (events == POLLOUT && std::getenv("LATE_SIGNAL_PIPE_ROOM") != nullptr) {
        waits = findsNoRoomInPipe(fd, size);
    } else {
        // ppoll, not poll: aarch64 has no poll system call.
        pollfd ready{fd, events, 0};
        const timespec now{0, 0};
        waits = syscall(SYS_ppoll, &ready, 1, &now, nullptr, 0) == 0;
    }
    if (waits) {
        sent = true;
        kill(getpid(), SIGTERM);  // its handler has run when kill returns
    }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    signalBeforeWait(fd, 0, "LATE_SIGNAL_READ_AFTER", POLLIN, size);
    const ssize_t got = syscall(SYS_read, fd, buffer, size);
    if (fd > 2 && got > 0)
        counted[0] += got;
    return got;
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size)
{
    signalBeforeWait(fd, 1, "LATE_SIGNAL_WRITE_AFTER", POLLOUT, size);
    const ssize_t wrote = syscall(SYS_write, fd, buffer, size);
    if (fd > 2 && wrote > 0)
        counted[1] += wrote;
    return wrote;
}

extern "C" int fputs(const char* text, FILE* stream)
{
    if (stream == stderr && !sent && std::getenv("LATE_SIGNAL_STANDARD_ERROR") != nullptr) {
        sent = true;
        kill(getpid(), SIGTERM);
    }
    static const auto next = reinterpret_cast<int (*)(const char*, FILE*)>(dlsym(RTLD_NEXT, "fputs"));
    return next(text, stream);
}
