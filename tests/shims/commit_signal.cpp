// Loaded into the program with LD_PRELOAD, this sends the program SIGTERM
// from inside the call that COMMIT_SIGNAL_IN names (fdatasync or rename),
// the first time the program makes it, just before the call itself: a
// signal that comes while the new file is synced, or while it is renamed
// into place.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

bool sent = false;

void signalIn(const char* call)
{
    const char* named = std::getenv("COMMIT_SIGNAL_IN");
    if (sent || named == nullptr || std::strcmp(named, call) != 0)
        return;
    sent = true;
    kill(getpid(), SIGTERM);  // its handler has run when kill returns, unless the signal is held off
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fdatasync(int fd)
{
    signalIn("fdatasync");
    return next<int (*)(int)>("fdatasync")(fd);
}

extern "C" int rename(const char* from, const char* to)
{
    signalIn("rename");
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    signalIn("rename");
    return next<int (*)(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder, to);
}
