/*
 * Builds test inputs and runs a program under test with its streams, signals and time under
 * control. The sample and header functions make byte strings that writeFile or a FifoWriter can
 * hand to the program. runProgram starts it, lets a callback act on it while it runs, then
 * collects standard error, wait status and standard output in that order. The FIFO classes each
 * work from a thread of their own, steered by flags that the test's thread sets and ended by a
 * join. hasEnded and the line waits look at a running child without reaping it, which leaves its
 * status for runProgram to collect.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "specgate-test-XXXXXX").string();
    // mkdtemp writes the generated name over the X's in place, so it needs the string's own
    // writable buffer, and root can be taken from pattern only afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary directory");
    root = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken permissions away from the folder itself. Without write and search
    // permission for the owner, the entries in it could not be removed. The error_code forms keep
    // a failure here from throwing out of the destructor.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(root, ignored);
}

namespace {

// Appends the low bytes of value, lowest first: 44100 is 0xAC44, so with bytes = 2 it adds 0x44,
// then 0xAC. bytes must not exceed 4, since a shift by 32 or more is undefined for this type.
void putLE(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::string wavHeader(std::int32_t dataSize, std::int16_t channels)
{
    const std::uint32_t rate = 44100;
    std::string h = "RIFF";
    // The RIFF size leaves out its own 8 bytes, so it is the 44-byte header less 8, plus the data:
    // 236 for a dataSize of 200. A negative dataSize is written as its unsigned bit pattern, and
    // the sum wraps modulo 2^32.
    putLE(h, static_cast<std::uint32_t>(dataSize) + 36, 4);
    h += "WAVEfmt ";
    putLE(h, 16, 4);
    putLE(h, 1, 2);
    putLE(h, static_cast<std::uint32_t>(channels), 2);
    putLE(h, rate, 4);
    // Bytes per second, then bytes per frame: 176400 and 4 for two channels, 88200 and 2 for one.
    putLE(h, rate * 2 * channels, 4);
    putLE(h, 2 * channels, 2);
    putLE(h, 16, 2);
    h += "data";
    putLE(h, static_cast<std::uint32_t>(dataSize), 4);
    return h;
}

std::string sampleBytes(const std::vector<std::int16_t>& samples)
{
    std::string bytes;
    for (std::int16_t s : samples)
        putLE(bytes, static_cast<std::uint16_t>(s), 2);
    return bytes;
}

// Samples rise by 37 from -20000 when start is 0, and wrap at 16 bits: index 1426 gives 32762,
// index 1427 would give 32799 and becomes -32737. Calls that continue each other's start give one
// unbroken sequence.
std::vector<std::int16_t> ramp(int count, int start)
{
    std::vector<std::int16_t> s(count);
    for (int i = 0; i < count; ++i)
        s[i] = static_cast<std::int16_t>((start + i) * 37 - 20000);
    return s;
}

// The same seed gives the same samples, so a test can be repeated exactly. The unsigned product
// wraps by rule, and the low 8 bits, which vary least in such a generator, are shifted away. The
// remainder runs from 0 to 2 * amplitude: with an amplitude of 3 it is 0 to 6, giving samples from
// -3 to 3.
std::vector<std::int16_t> noise(int count, int amplitude, unsigned seed)
{
    std::vector<std::int16_t> s(count);
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245 + 12345;
        s[i] = static_cast<std::int16_t>(static_cast<int>((seed >> 8) % (2 * amplitude + 1)) - amplitude);
    }
    return s;
}

// Undoes sampleBytes; an odd last byte is dropped.
std::vector<std::int16_t> decodeSamples(const std::string& bytes)
{
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended into
        // the other half: 0x18, 0xFC gives 0xFC18, which is -1000.
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(lo | hi << 8);
    }
    return samples;
}

// The data size counts values, not frames: 1000 values make 2000 data bytes and a 2044-byte file,
// whatever the number of channels.
std::string wavFile(const std::vector<std::int16_t>& samples, std::int16_t channels)
{
    return wavHeader(static_cast<std::int32_t>(2 * samples.size()), channels) + sampleBytes(samples);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as empty, so waitForLinesOrEnd can poll a path before the
// file exists.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as a wait without end.
int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

// Reads fd until its end, or until the deadline.
std::string readAll(int fd, Clock::time_point deadline)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return text;
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)  // a pseudo-terminal whose slave has closed gives EIO
            return text;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// Waits for the process until the deadline, then kills it. Returns its
// wait status.
int waitOrKill(pid_t pid, Clock::time_point deadline)
{
    // WNOHANG makes waitpid return 0 while the child runs, so the deadline is checked about every
    // 2 ms. After SIGKILL a blocking wait reaps the child, and the caller sees signal 9 as for a
    // run that died by itself.
    int wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return wstatus;
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options)
{
    const TempDir capture;
    const std::string outPath = options.stdoutPath.empty() ? capture.path("stdout") : options.stdoutPath;
    const std::string errPath = capture.path("stderr");

    // The reading end of standard error's pipe or terminal.
    int errReader = -1;
    int errWriter = -1;
    if (options.stderrTo == RunOptions::Stream::pipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make a pipe");
        errReader = ends[0];
        errWriter = ends[1];
    } else if (options.stderrTo == RunOptions::Stream::terminal) {
        if (openpty(&errReader, &errWriter, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("cannot open a pseudo-terminal");
        // openpty takes no close-on-exec flag, unlike pipe2. The child must not inherit these two
        // descriptors beyond the copy made as its descriptor 2.
        fcntl(errReader, F_SETFD, FD_CLOEXEC);
        fcntl(errWriter, F_SETFD, FD_CLOEXEC);
    }

    // A regular file emptied here as well as by the child's own opening:
    // under qemu-user the spawn returns before the child runs, and a caller
    // that waits for lines in the file would see the lines of an earlier
    // run. (A FIFO or a device is left to the child to open.)
    struct stat existing {};
    if (!options.stdoutPath.empty() && options.emptyStdoutFile &&
        (stat(options.stdoutPath.c_str(), &existing) != 0 || S_ISREG(existing.st_mode))) {
        const int emptied = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (emptied < 0)
            throw std::runtime_error("cannot empty " + options.stdoutPath);
        close(emptied);
    }

    // The child carries these out in the order added. The closes come last, so that options.closed
    // can name 0, 1 or 2 and the program starts without that stream. If stdoutPath is a FIFO, the
    // child's open of it waits until the FIFO has a reader.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, options.stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                     O_WRONLY | O_CREAT | (options.emptyStdoutFile ? O_TRUNC : O_APPEND), 0644);
    if (errWriter >= 0)
        posix_spawn_file_actions_adddup2(&actions, errWriter, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int fd : options.closed)
        posix_spawn_file_actions_addclose(&actions, fd);

    // All strings are in place before pointers to them are taken, since a growing vector would
    // move them and leave argv dangling. The environment below is built the same way.
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The caller's settings go before the inherited ones, because glibc's getenv returns the first
    // match: a variable set in both has the caller's value.
    std::vector<std::string> envStrings(options.environment);
    for (char** e = environ; *e != nullptr; ++e)
        envStrings.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // The program starts with the signals it ends by at their defaults, and
    // none blocked, whatever this process was given.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
                             SIGPROF, SIGXFSZ})
        sigaddset(&signals, signal);
    // An ignored signal stays ignored across exec, and FifoWriter ignores SIGPIPE in this process.
    // The set and the mask take effect only through the two flags below.
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While this process held the writing end, readAll would never see the end of standard error
    // and would wait out the deadline.
    if (errWriter >= 0)
        close(errWriter);
    if (spawned != 0) {
        if (errReader >= 0)
            close(errReader);
        throw std::runtime_error("cannot start " + program);
    }

    // One deadline covers the callback, the reading and the wait for the end. The callback runs on
    // this thread before any of standard error is read. The child is not yet reaped, so its pid
    // stays valid for signals even if it has ended.
    const auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
    if (options.whileRunning)
        options.whileRunning(pid);
    RunResult result{};
    if (errReader >= 0) {
        result.err = readAll(errReader, deadline);
        close(errReader);
    }
    const int wstatus = waitOrKill(pid, deadline);
    // Kept apart: a run that a signal ends must die by it, so that the shell
    // that started it stops too, where an exit with 128 + n goes on.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    result.out = options.stdoutPath.empty() ? readFile(outPath) : "";
    if (errReader < 0)
        result.err = readFile(errPath);
    return result;
}

// A non-blocking open for writing fails while the FIFO has no reader, so it is tried again until
// one comes. Returns -1 if the deadline passes or done is set first.
int openFifoWhenRead(const std::string& path, Clock::time_point deadline, const std::atomic<bool>& done)
{
    int fd = -1;
    while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && Clock::now() < deadline && !done)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return fd;
}

FifoWriter::FifoWriter(const std::string& path, std::string bytes, bool holdOpen, int timeoutSeconds)
    : thread([this, path, bytes = std::move(bytes), holdOpen, timeoutSeconds] {
          const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
          const int fd = openFifoWhenRead(path, deadline, done);
          if (fd < 0)
              return;
          std::size_t written = 0;
          // The descriptor is non-blocking, so a full FIFO gives EAGAIN and the loop sleeps and
          // retries with the bytes left over. The deadline was set before the wait for a reader
          // and covers both.
          while (written < bytes.size() && Clock::now() < deadline) {
              const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
              if (n > 0)
                  written += static_cast<std::size_t>(n);
              else if (n < 0 && errno != EAGAIN && errno != EINTR)
                  break;  // the reader has gone
              else
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          // Held for at most a minute more, long enough for a loaded machine
          // under valgrind to reach its signal.
          const auto held = Clock::now() + std::chrono::seconds(60);
          // While this descriptor is open the reader sees no end of input, so the program stays
          // waiting for more.
          while (holdOpen && !done && Clock::now() < held)
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
          close(fd);
      })
{
    // A reader that leaves would otherwise end the tests with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

FifoWriter::~FifoWriter()
{
    // Ends the wait for a reader or the holding; the join then keeps the thread from outliving the
    // members it uses.
    done = true;
    thread.join();
}

FifoReader::FifoReader(const std::string& path, int timeoutSeconds, bool stalled)
    : reading(!stalled),
      // Opened here, not in the thread, so that the FIFO has its reader once
      // this is made, however late the thread starts: a writer that found
      // another reader meanwhile could otherwise write, and end, before it.
      // A non-blocking open does not wait for a writer. Until one has come
      // and gone, which poll tells by POLLHUP, an empty read is no end.
      fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
      thread([this, timeoutSeconds] {
          if (fd < 0)
              return;
          const auto stalledUntil = Clock::now() + std::chrono::seconds(60);
          while (!reading && Clock::now() < stalledUntil)
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
          // Counted from the end of the stall, so a stalled reader still has its full time to
          // read.
          const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
          char chunk[4096];
          while (Clock::now() < deadline) {
              pollfd waiting{fd, POLLIN, 0};
              poll(&waiting, 1, 5);
              // With a writer connected but silent this fails with EAGAIN and the loop goes on.
              // POLLHUP can come while bytes are still queued, so the loop ends only once a read
              // returns 0.
              const ssize_t n = read(fd, chunk, sizeof chunk);
              if (n > 0)
                  bytes.append(chunk, static_cast<std::size_t>(n));
              else if (n == 0 && ((waiting.revents & POLLHUP) != 0 || writerEnded))
                  break;
          }
          close(fd);
      })
{
}

FifoReader::~FifoReader()
{
    // Releases a stalled thread, so that the join does not wait out the stall. After text() the
    // thread is already joined.
    reading = true;
    if (thread.joinable())
        thread.join();
}

// Call this once the writer has ended: from then on an empty read counts as the end, even if poll
// never reported a hang-up. bytes belongs to the thread until the join, so it is read only after
// it.
std::string FifoReader::text()
{
    writerEnded = true;
    reading = true;
    if (thread.joinable())
        thread.join();
    return bytes;
}

// WNOWAIT leaves the child to be reaped later by waitOrKill. With no ended child waitid still
// returns 0 but leaves si_pid at 0, hence the second test. The pid must be a child of this
// process.
bool hasEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

bool waitForLinesOrEnd(const std::string& path, int count, pid_t writer, int timeoutSeconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        // Asked before the file is read: lines written between a read and a later check would be
        // missed, and a finished run reported as short of them.
        const bool ended = hasEnded(writer);
        const std::string text = readFile(path);
        const auto held = std::count(text.begin(), text.end(), '\n');
        if (held >= count)
            return true;
        if (ended)
            return false;
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << path << " holds " << held << " of the " << count << " lines waited for: the run went on for "
                          << timeoutSeconds << " s without them";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool waitForLines(const std::string& path, int count, pid_t writer, int timeoutSeconds)
{
    if (waitForLinesOrEnd(path, count, writer, timeoutSeconds))
        return true;
    // A timeout has already been reported by waitForLinesOrEnd, which stays silent when the writer
    // ends early; that case is reported here.
    if (hasEnded(writer)) {
        const std::string text = readFile(path);
        ADD_FAILURE() << path << " holds " << std::count(text.begin(), text.end(), '\n') << " of the " << count
                      << " lines waited for: the run ended without them";
    }
    return false;
}
