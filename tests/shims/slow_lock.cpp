// Loaded into the program with LD_PRELOAD, this makes every flock take
// SLOW_LOCK_MICROSECONDS before it is made, as a lock on a busy network
// file system or under strace does: the moment between making a file and
// locking it grows from microseconds to that.

#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

extern "C" int flock(int fd, int operation)
{
    if (const char* pause = std::getenv("SLOW_LOCK_MICROSECONDS"))
        usleep(static_cast<useconds_t>(std::atol(pause)));
    return reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"))(fd, operation);
}
