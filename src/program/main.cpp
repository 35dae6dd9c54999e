#include "check.h"
#include "peakline.h"
#include "specgate.h"
#include "warnings.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace specgate_program;

namespace {

const char* const usage = "specgate infile.wav outfile.wav [redparam]";

const char* const help =
    "usage: specgate infile.wav outfile.wav [redparam]\n"
    "       specgate --check FILE...\n"
    "\n"
    "Takes low-level noise out of a 16-bit PCM WAV file by spectral gating: in\n"
    "every block of 512 samples, each frequency bin below 10 x redparam is cleared.\n"
    "\n"
    "  infile.wav   the input: a canonical 44-byte WAV header, then 16-bit samples\n"
    "  outfile.wav  created, or replaced when the run has succeeded: the input's\n"
    "               header, then the gated samples\n"
    "  redparam     the reduction parameter, a number (default 1)\n"
    "\n"
    "Prints each block's peak magnitude on standard output, one line per block.\n"
    "Warnings (a header that is not the canonical one, a redparam that clears\n"
    "nothing or everything ...) go to standard error when it is a terminal, or\n"
    "when the environment has SPECGATE_WARNINGS=1.\n"
    "\n"
    "--check tells, for each file, what a run would find in its header and the\n"
    "command for a canonical copy, or that it gates as it is; it writes nothing.\n"
    "Exit status 0: every file gates as it is; 1: a file has a warning; 2: a\n"
    "file could not be opened or read, or is shorter than a header (or standard\n"
    "output failed). A file named --check is ./--check.\n"
    "\n"
    "The manual: man specgate once installed; in the source, once built:\n"
    "man -l build/specgate.1\n";

// A descriptor of 0, 1 or 2 that is closed at start would go to the first
// file the program opens, and standard output's lines into the WAV file.
// Each closed one is taken by /dev/null instead; returns whether standard
// output was among them.
bool fillClosedStandardStreams()
{
    bool outputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        outputClosed = outputClosed || fd == 1;
        // open takes the lowest free descriptor, which is this one.
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            std::_Exit(1);
    }
    return outputClosed;
}

// Error messages echo names, which may hold escape sequences: on a terminal
// they are shown escaped; to a file or a pipe, byte for byte.
void printError(const std::string& text)
{
    const std::string line = (isatty(STDERR_FILENO) ? printable(text) : text) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// The signal that is to end the run, or 0.
volatile std::sig_atomic_t endingSignal = 0;

// Signals that the kernel sends a process for a fault of its own (a bad
// address, an illegal instruction): returning from the handler would run
// the same instruction again. Sent by kill, they end the run as the others
// do.
bool isFault(int signal, const siginfo_t& info)
{
    const bool faultSignal = signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
                             signal == SIGTRAP || signal == SIGSYS;
    return faultSignal && info.si_code > 0;  // sent by the kernel, not by a process (SI_USER, SI_QUEUE ...)
}

extern "C" void noteEndingSignal(int signal, siginfo_t* info, void*)
{
    if (isFault(signal, *info)) {
        std::signal(signal, SIG_DFL);  // a crash: the instruction runs again and the process dies by it
        return;
    }
    endingSignal = signal;
}

// Every signal whose default ends the process and that can be caught:
// Ctrl-C, Ctrl-\, a hang-up, kill's default, a reader gone, the user's own,
// timers and CPU limits, and those that timeout -s, systemd or a shell may
// send (a power failure, abort, a bad system call, the real-time ones).
std::vector<int> endingSignals()
{
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE,
                                SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU,
                                SIGVTALRM, SIGPROF, SIGIO, SIGSYS};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime)
        signals.push_back(realTime);
    return signals;
}

// These signals end the run at the next block rather than at once, so that
// a replaced output's new file is removed, and a pipe's reader gets every
// block whose line was printed. Without SA_RESTART, a read or write that
// waits on a stalled pipe returns at once. A signal that was ignored when
// the program started (nohup) stays ignored. SIGXFSZ (an output past
// ulimit -f) is ignored, so that the write fails with EFBIG and is reported
// as a write error.
void catchEndingSignals()
{
    struct sigaction noting {};
    noting.sa_sigaction = noteEndingSignal;
    noting.sa_flags = SA_SIGINFO;
    sigemptyset(&noting.sa_mask);
    for (const int signal : endingSignals()) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal, &noting, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

int standardOutputFailed()
{
    printError("Write error: standard output");
    return 1;
}

enum class Written { whole, failed, stopped };

// Standard output, for the peak lines, --help and --version, written with
// write() itself: a C stream asks again for ever where a write takes
// nothing, and cannot be stopped while it waits. A regular file or a device
// never makes a write wait. A pipe or FIFO is written through an opening of
// its own that does not block (its flag that opening's alone, not that of
// the descriptor the shell shares with other processes): a write that finds
// no room then waits in poll, where a signal ends the wait, and one that
// finds room costs the write alone. Polling before each line instead cost
// 17% of a run into a pipe (10 minutes of mono into cat: 167 ms, 195 ms).
// Anything else that may stall, such as a socket or a terminal, is polled
// before each write.
class StandardOutput {
public:
    StandardOutput()
    {
        struct stat info {};
        const bool known = fstat(STDOUT_FILENO, &info) == 0;
        if (known && S_ISFIFO(info.st_mode))
            own = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // fails without /proc, or for another's pipe
        if (own >= 0)
            fd = own;
        else
            pollFirst = !known || !(S_ISREG(info.st_mode) || (S_ISCHR(info.st_mode) && !isatty(STDOUT_FILENO)));
    }
    ~StandardOutput()
    {
        if (own >= 0)
            close(own);
    }
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    Written write(const std::string& text) const
    {
        for (std::size_t done = 0; done < text.size();) {
            if (pollFirst && !waitForRoom())
                return Written::stopped;
            const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
            if (wrote > 0) {
                done += static_cast<std::size_t>(wrote);
            } else if (wrote < 0 && errno == EINTR) {
                if (endingSignal != 0)
                    return Written::stopped;
            } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!pollFirst && !waitForRoom())
                    return Written::stopped;
            } else {
                // An error (errno), or 0: a file system that takes nothing.
                if (wrote == 0)
                    errno = EIO;
                return Written::failed;
            }
        }
        return Written::whole;
    }

private:
    // Until a write may go on (a write of up to PIPE_BUF bytes then never
    // blocks). A signal that came just before the wait began would not
    // interrupt it, so the signal is looked for every tenth of a second too.
    // False: a signal ends the run.
    bool waitForRoom() const
    {
        for (;;) {
            pollfd waiting{fd, POLLOUT, 0};
            const int ready = poll(&waiting, 1, 100);
            if (endingSignal != 0)
                return false;
            if (ready > 0 || (ready < 0 && errno != EINTR))
                return true;  // ready, or failed: the write tells which
        }
    }

    int fd = STDOUT_FILENO;
    int own = -1;  // a pipe's own opening
    bool pollFirst = false;
};

int printToStandardOutput(const std::string& text)
{
    return StandardOutput().write(text) == Written::whole ? 0 : standardOutputFailed();
}

// Ends the process by the signal that was caught, as it would have ended
// without the handler, so that the shell sees 128 + its number.
[[noreturn]] void endBySignal(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

// Where memory is so short that even the exception cannot be made, the C++
// runtime ends the program through std::terminate with no exception active.
// Every failure of ours is caught, so that case is running out of memory.
[[noreturn]] void reportOutOfMemory()
{
    if (std::current_exception() == nullptr) {
        const char text[] = "out of memory\n";
        (void)!write(STDERR_FILENO, text, sizeof text - 1);
        std::_Exit(1);
    }
    std::abort();
}

struct Run {
    const Warnings& warnings;
    const StandardOutput& peakLines;
    bool peakLinesFailed = false;
    int peakLinesError = 0;  // errno of the write that failed
};

// A run that a signal ends says nothing more.
void onWarning(void* context, const char* text)
{
    if (endingSignal == 0)
        static_cast<Run*>(context)->warnings.library(text);
}

// Each line is written as it is made, so that a pipe sees every block as it
// is done.
int onBlock(void* context, double peak)
{
    Run& run = *static_cast<Run*>(context);
    const Written written = run.peakLines.write(peakLine(peak));
    run.peakLinesFailed = written == Written::failed;
    if (run.peakLinesFailed)
        run.peakLinesError = errno;
    return written != Written::whole || endingSignal != 0;
}

int onInterrupted(void*)
{
    return endingSignal != 0;
}

// specgate --check FILE...: findings on standard output, each unreadable
// file's message on standard error. Findings that cannot be written are
// status 2 too, which 1 would not tell apart from a warning.
int checkHeaders(int argc, char* argv[], bool outputClosed)
{
    CheckStatus status = findingsNotWritten;
    if (!outputClosed) {
        const StandardOutput findings;
        status = checkFiles(std::vector<std::string>(argv + 2, argv + argc), Warnings(warningsStream()),
                            {[&](const std::string& text) { return findings.write(text) == Written::whole; },
                             printError});
    }
    if (status != findingsNotWritten)
        return status;
    standardOutputFailed();
    return aFileCannotBeGated;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::set_terminate(reportOutOfMemory);
    const bool outputClosed = fillClosedStandardStreams();
    const bool helpAsked = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    const bool versionAsked = argc == 2 && std::strcmp(argv[1], "--version") == 0;
    if ((helpAsked || versionAsked) && outputClosed)
        return standardOutputFailed();
    if (helpAsked)
        return printToStandardOutput(help);
    if (versionAsked)
        return printToStandardOutput("specgate " + std::string(specgate_version()) + "\n");
    if (argc >= 2 && std::strcmp(argv[1], "--check") == 0)
        return checkHeaders(argc, argv, outputClosed);
    if (argc < 3) {
        printError(usage);
        return 1;
    }
    // `specgate *.wav` over three files would take the third for redparam,
    // 0, and write an ungated copy of the first over the second.
    struct stat named {};
    if (argc > 3 && !readsWholeAsNumber(argv[3]) && lstat(argv[3], &named) == 0) {
        printError("Redparam names a file, not a number: " + std::string(argv[3]));
        return 1;
    }
    if (outputClosed)
        return standardOutputFailed();

    const Warnings warnings(warningsStream());
    warnings.arguments(argc, argv);
    catchEndingSignals();

    const StandardOutput peakLines;
    Run run{warnings, peakLines};
    specgate_file_events events;
    specgate_file_events_init(&events);
    events.context = &run;
    events.block = onBlock;
    events.interrupted = onInterrupted;
    // Off a terminal nothing is said, so nothing is worded.
    if (warnings.enabled())
        events.warning = onWarning;
    specgate_file_options options;
    specgate_file_options_init(&options);
    options.redparam = argc > 3 ? std::atof(argv[3]) : 1.0;
    options.guarded_fd = STDOUT_FILENO;
    options.count_clipped = warnings.enabled();  // the count costs a little time, spent only for the warning
    options.events = &events;
    const specgate_status status = specgate_gate_file(argv[1], argv[2], &options, nullptr);

    // A signal ends the run by itself unless the run had already begun to
    // commit its output and the commit succeeded: its result stands.
    if (endingSignal != 0 && status != SPECGATE_OK)
        endBySignal(endingSignal);
    if (run.peakLinesFailed) {
        standardOutputFailed();
        warnings.standardOutputReason(run.peakLinesError);
        return 1;
    }
    if (status != SPECGATE_OK) {
        const specgate_failure& failure = *specgate_last_failure();
        // The program's own words for memory running out, as where not even
        // the library's message could be made (reportOutOfMemory).
        printError(failure.status == SPECGATE_OUT_OF_MEMORY ? "out of memory" : failure.message);
        warnings.failureReason(failure);
        return 1;
    }
    return 0;
}
