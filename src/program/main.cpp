#include "peakline.h"
#include "specgate.h"
#include "warnings.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace specgate;

namespace {

const char* const usage = "specgate infile.wav outfile.wav [redparam]";

const char* const help =
    "usage: specgate infile.wav outfile.wav [redparam]\n"
    "\n"
    "Takes low-level noise out of a 16-bit PCM WAV file by spectral gating: in\n"
    "every block of 512 samples, each frequency bin below 10 x redparam is cleared.\n"
    "\n"
    "  infile.wav   the input: a canonical 44-byte WAV header, then 16-bit samples\n"
    "  outfile.wav  created, or emptied: the input's header, then the gated samples\n"
    "  redparam     the reduction parameter, a number (default 1)\n"
    "\n"
    "Prints each block's peak magnitude on standard output, one line per block.\n"
    "The manual: man specgate\n";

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

int standardOutputFailed()
{
    printError("Write error: standard output");
    return 1;
}

int printToStandardOutput(const char* text)
{
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0)
        return standardOutputFailed();
    return 0;
}

// The signal that is to end the run (SIGINT, SIGTERM, SIGHUP, SIGPIPE from
// a reader of the peak lines that has gone, or another of endingSignals), or
// 0.
volatile std::sig_atomic_t endingSignal = 0;

extern "C" void noteEndingSignal(int signal)
{
    endingSignal = signal;
}

// The signals whose default ends the process and that a careful tool cleans
// up after: Ctrl-C, Ctrl-\, a hang-up, kill's default, a reader gone, the
// user's own, timers and CPU limits.
constexpr int endingSignals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,    SIGPIPE, SIGUSR1,
                                 SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

// These signals end the run at the next block rather than at once, so that
// the output keeps every block whose line was printed. Without SA_RESTART,
// a read or write that waits on a stalled pipe returns at once. A signal
// that was ignored when the program started (nohup) stays ignored.
// SIGXFSZ (an output past ulimit -f) is ignored, so that the write fails
// with EFBIG and is reported as a write error, with what was written kept.
void catchEndingSignals()
{
    struct sigaction noting {};
    noting.sa_handler = noteEndingSignal;
    sigemptyset(&noting.sa_mask);
    for (const int signal : endingSignals) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal, &noting, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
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
    bool peakLinesFailed = false;
};

// A run that a signal ends says nothing more.
void onWarning(void* context, const char* text)
{
    if (endingSignal == 0)
        static_cast<Run*>(context)->warnings.library(text);
}

// Each line is flushed, so that a pipe sees every block as it is done.
int onBlock(void* context, double peak)
{
    Run& run = *static_cast<Run*>(context);
    const std::string line = peakLine(peak);
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
        run.peakLinesFailed = true;
        return 1;
    }
    return endingSignal != 0;
}

int onInterrupted(void*)
{
    return endingSignal != 0;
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
        return printToStandardOutput(("specgate " + std::string(specgate_version()) + "\n").c_str());
    if (argc < 3) {
        printError(usage);
        return 1;
    }
    if (outputClosed)
        return standardOutputFailed();

    const Warnings warnings(isatty(STDERR_FILENO) ? stderr : nullptr);
    warnings.arguments(argc, argv);
    catchEndingSignals();

    Run run{warnings};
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

    if (endingSignal != 0)
        endBySignal(endingSignal);
    if (run.peakLinesFailed)
        return standardOutputFailed();
    if (status != SPECGATE_OK) {
        const specgate_failure& failure = *specgate_last_failure();
        printError(failure.message);
        warnings.openFailure(failure);
        return 1;
    }
    return 0;
}
