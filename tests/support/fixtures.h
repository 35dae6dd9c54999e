#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(const std::string& name) const { return (root / name).string(); }

private:
    std::filesystem::path root;
};

// The canonical 44-byte PCM header with the given data size field.
std::string wavHeader(std::int32_t dataSize, std::int16_t channels = 1);
std::string sampleBytes(const std::vector<std::int16_t>& samples);
// count samples that rise by 37 from start * 37 - 20000, each one different.
std::vector<std::int16_t> ramp(int count, int start = 0);
// count samples of noise from -amplitude to amplitude, the same for the same seed.
std::vector<std::int16_t> noise(int count, int amplitude, unsigned seed = 1);
std::vector<std::int16_t> decodeSamples(const std::string& bytes);
// Header declaring exactly the given samples, followed by them.
std::string wavFile(const std::vector<std::int16_t>& samples, std::int16_t channels = 1);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

struct RunResult {
    int status;  // the exit status; -1 where a signal ended the process
    int signal;  // the signal that ended the process; 0 where it exited
    std::string out;
    std::string err;
};

// Where and how the program's standard streams are set up.
struct RunOptions {
    std::string stdinPath = "/dev/null";
    // Standard output goes to this file when given, and is then not captured.
    std::string stdoutPath = "";
    bool emptyStdoutFile = true;  // false: written after what the file holds
    // Standard error: a file (as a script's redirection would), a pipe, or
    // the slave side of a pseudo-terminal, as a person at a terminal has it.
    enum class Stream { file, pipe, terminal } stderrTo = Stream::file;
    std::vector<int> closed = {};               // descriptors closed before the program starts
    std::vector<std::string> environment = {};  // NAME=value, added to this process's
    // A command that the program itself runs under (such as setpriv), for
    // the program's own runs (program_fixture.h).
    std::vector<std::string> prefix = {};
    // Called with the program's process id once it has started, before the
    // run is waited for (to send it a signal, say).
    std::function<void(pid_t)> whileRunning = {};
    // A run that has not ended after this long is killed (and shows as
    // ended by SIGKILL), so that no test can hang.
    int timeoutSeconds = 60;
};

// Runs the program (looked up in PATH if it has no slash) with the given
// arguments.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// The two ends of a FIFO for a test, each in a thread of its own and each
// bounded: when nobody opens the other end within the time given (the
// program failed to start, say), it gives up instead of waiting forever.

// Opens the FIFO at path for writing once a reader has it open, trying until
// the deadline passes or done is set; -1 then. Without a reader, a
// non-blocking open fails (ENXIO) instead of waiting. The descriptor is
// non-blocking.
int openFifoWhenRead(const std::string& path, std::chrono::steady_clock::time_point deadline,
                     const std::atomic<bool>& done);

// Feeds bytes into the FIFO at path. With holdOpen, keeps it open after
// them, as a stalled producer would, until the object is destroyed (or a
// minute has passed).
class FifoWriter {
public:
    FifoWriter(const std::string& path, std::string bytes, bool holdOpen = false, int timeoutSeconds = 10);
    ~FifoWriter();
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

private:
    std::atomic<bool> done{false};
    std::thread thread;
};

// Takes everything written into the FIFO at path. A stalled reader opens
// the FIFO at once but reads nothing until text() is asked for, so that the
// writer finds the pipe full.
class FifoReader {
public:
    explicit FifoReader(const std::string& path, int timeoutSeconds = 10, bool stalled = false);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // What was read, once the writer has closed its end (or the time ran
    // out). Asked once the writer has ended, it takes what the pipe still
    // holds, and does not wait for a writer that never came.
    std::string text();

private:
    std::string bytes;
    std::atomic<bool> reading;
    std::atomic<bool> writerEnded{false};
    const int fd;
    std::thread thread;
};

// Whether the child process pid has ended, leaving it to be waited for.
bool hasEnded(pid_t pid);

// Waits until the file at path holds at least this many lines, written by
// the process writer; returns whether it does. Gives up, as a failure of
// the test that says how many lines came, when the process has ended (it
// is left to be waited for) or after timeoutSeconds.
bool waitForLines(const std::string& path, int count, pid_t writer, int timeoutSeconds = 60);
// The same where the process may end without them (a run refused):
// returns false then, a failure only after timeoutSeconds.
bool waitForLinesOrEnd(const std::string& path, int count, pid_t writer, int timeoutSeconds = 60);
