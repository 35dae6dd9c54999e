#pragma once

#include "errors.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <poll.h>
#include <pthread.h>

namespace specgate_internal {

// Asked when a signal interrupts a call that waits (opening a FIFO, reading
// or writing a pipe): true ends the run, false waits on. Empty: always wait
// on.
using StopOnSignal = std::function<bool()>;

[[noreturn]] inline void throwStopped()
{
    throw Failure{SPECGATE_STOPPED, "", SPECGATE_NO_FILE, EINTR};
}

// Throws Failure{SPECGATE_STOPPED} when stop says to end the run.
inline void throwIfStopped(const StopOnSignal& stop)
{
    if (stop && stop())
        throwStopped();
}

// Runs call (a system call that returns -1 with errno EINTR when a signal
// interrupts it) again until it is not interrupted, or stop ends the run.
template <typename Call>
auto retryInterrupted(const StopOnSignal& stop, Call call)
{
    for (;;) {
        auto result = call();
        if (!(result < 0 && errno == EINTR))
            return result;
        throwIfStopped(stop);
    }
}

// Waits until fd, which does not block, is ready for events (POLLIN,
// POLLOUT). A signal that came just before the wait began would not
// interrupt it, so stop is asked every tenth of a second as well as when a
// signal does. Returns 1 when fd is ready (or has failed: the next call will
// tell), 0 when stop ends the run, -1 when poll fails (errno).
inline int waitUntilReady(int fd, short events, const StopOnSignal& stop)
{
    for (;;) {
        pollfd waiting{fd, events, 0};
        const int ready = ::poll(&waiting, 1, 100);
        if (ready > 0)
            return 1;
        if (ready < 0 && errno != EINTR)
            return -1;
        if (stop && stop())
            return 0;
    }
}

// Every signal that can be held off is, in the calling thread, for the
// object's life: one that comes meanwhile is taken as it ends. Around a
// step that must not be left half done.
class SignalsHeldOff {
public:
    SignalsHeldOff()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
    }
    ~SignalsHeldOff() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeldOff(const SignalsHeldOff&) = delete;
    SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;

private:
    sigset_t before;
};

}  // namespace specgate_internal
