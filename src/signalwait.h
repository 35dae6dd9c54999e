#pragma once

#include "errors.h"

#include <cerrno>
#include <functional>

namespace specgate {

// Asked when a signal interrupts a call that waits (opening a FIFO, reading
// a pipe): true ends the run, false waits on. Empty: always wait on.
using StopOnSignal = std::function<bool()>;

// Throws Failure{SPECGATE_STOPPED} when stop says to end the run.
inline void throwIfStopped(const StopOnSignal& stop)
{
    if (stop && stop())
        throw Failure{SPECGATE_STOPPED, "", SPECGATE_NO_FILE, EINTR};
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

}  // namespace specgate
