#include "files/outputfile.h"

#include "errors.h"
#include "files/iobuffer.h"
#include "files/littleendian.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace specgate_internal {

namespace {

// A run that cannot name its new file NAME.specgate-unfinished, because one
// is left there, names it NAME.specgate-unfinished.PID.
constexpr std::size_t longestNewFileSuffix = std::char_traits<char>::length(OutputFile::newFileSuffix) + 1 + 10;

// The folder of path, made absolute with every link in it followed, and the
// last part of path; none for a path that ends in a folder.
std::optional<std::pair<std::string, std::string>> folderAndName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (last.empty() || last == "." || last == "..")
        return std::nullopt;
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr)
        return std::nullopt;
    std::pair<std::string, std::string> parts{real, last};
    std::free(real);
    return parts;
}

std::optional<std::string> linkText(const std::string& path)
{
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size())
        return std::nullopt;
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The name of the regular file that name leads to, through any symbolic
// links, when it is to be replaced (OutputFile), with its state in existing
// (none when there is no file yet); none when it is to be written where it
// is.
std::optional<std::string> replacementTarget(const std::string& name, std::optional<struct stat>& existing)
{
    std::string path = name;
    for (int links = 0; links <= 40; ++links) {  // the kernel's own limit
        const auto parts = folderAndName(path);
        if (!parts)
            return std::nullopt;
        const auto& [folder, last] = *parts;
        // A descriptor's name (/dev/fd/3, /dev/stdout, /proc/self/fd/3) is
        // an open file of the run's own, which only it can reach.
        if (folder == "/proc" || folder.starts_with("/proc/"))
            return std::nullopt;
        path = (folder == "/" ? "" : folder) + "/" + last;
        struct stat file {};
        const bool found = ::lstat(path.c_str(), &file) == 0;
        if (found && S_ISLNK(file.st_mode)) {
            const auto target = linkText(path);
            if (!target)
                return std::nullopt;
            path = target->front() == '/' ? *target : folder + "/" + *target;
            continue;
        }
        const bool absent = !found && errno == ENOENT;
        const bool ours = found && S_ISREG(file.st_mode) && file.st_nlink == 1 && file.st_uid == ::geteuid() &&
                          ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
        if (!(absent || ours) || last.size() + longestNewFileSuffix > NAME_MAX ||
            ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return std::nullopt;
        if (ours)
            existing = file;
        return path;
    }
    return std::nullopt;  // a loop of links: opened as given, which says so
}

// Whether a run holds the new file at path: it keeps it locked until it is
// renamed into place or removed.
bool heldByAnotherRun(const std::string& path)
{
    const int other = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (other < 0)
        return false;
    const bool held = ::flock(other, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(other);
    return held;
}

}  // namespace

OutputFile::OutputFile(const std::string& name, const StopOnSignal& stop)
    : name(name),
      stop(stop),
      replaced(replacementTarget(name, before)),
      buffer(ioBufferSize)
{
    if (!replaced)
        openInPlace();
}

void OutputFile::openInPlace()
{
    fd = retryInterrupted(stop, [&] { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666); });
    if (fd < 0)
        throw Failure{SPECGATE_FILE_OPEN_ERROR, name, SPECGATE_OUTPUT, errno};
    struct stat opened {};
    ::fstat(fd, &opened);  // cannot fail on a descriptor that is open
    if (!S_ISREG(opened.st_mode))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);  // this open file's own flag: opened by name
    eachBlockWritten = S_ISFIFO(opened.st_mode);
}

OutputFile::~OutputFile()
{
    if (fd >= 0 && !replaced && !stopped) {
        try {
            writeBuffer();
        } catch (const Failure&) {
            // Already unwinding from the failure that matters.
        }
    }
    // Removed while still locked, so that no other run takes the name for
    // a file that is left behind.
    if (!newFile.empty())
        ::unlink(newFile.c_str());
    if (fd >= 0)
        ::close(fd);
    if (oldFile >= 0)
        ::close(oldFile);
}

std::optional<struct stat> OutputFile::status() const
{
    if (replaced)
        return before;
    struct stat info {};
    ::fstat(fd, &info);  // cannot fail on a descriptor that is open
    return info;
}

void OutputFile::claim()
{
    if (replaced) {
        createReplacement();
        return;
    }
    struct stat info {};
    ::fstat(fd, &info);
    if (!S_ISREG(info.st_mode))
        return;  // devices and pipes: many runs may share /dev/null
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        throw Failure{SPECGATE_OUTPUT_BUSY, name, SPECGATE_OUTPUT, EWOULDBLOCK};
    if (::ftruncate(fd, 0) != 0)
        throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, errno};
}

void OutputFile::createReplacement()
{
    if (before) {
        // A run that writes the old file where it is (another user's, or
        // one of an older specgate) holds it locked; this run's shared lock,
        // held to the end, keeps one from starting meanwhile. A run that
        // only reads it shares the lock.
        oldFile = ::open(replaced->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (oldFile >= 0 && ::flock(oldFile, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            throw Failure{SPECGATE_OUTPUT_BUSY, name, SPECGATE_OUTPUT, EWOULDBLOCK};
    }
    // Readable by no one else until it has the old file's bits.
    const mode_t mode = before ? 0600 : 0666;
    std::string path = *replaced + newFileSuffix;
    int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (created < 0 && errno == EEXIST) {
        if (heldByAnotherRun(path))
            throw Failure{SPECGATE_OUTPUT_BUSY, name, SPECGATE_OUTPUT, EWOULDBLOCK};
        // Left by a run that was killed, or another run's where the file
        // system's locks do not reach (another spelling of the name on a
        // share that ignores case): left alone.
        // Not std::to_string: its table of digits would be one more symbol
        // that the shared library exports.
        char pid[16];
        std::snprintf(pid, sizeof pid, ".%ld", static_cast<long>(::getpid()));
        path += pid;
        created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }
    if (created < 0)
        throw Failure{SPECGATE_FILE_OPEN_ERROR, name, SPECGATE_OUTPUT, errno};
    fd = created;
    newFile = path;
    ::flock(fd, LOCK_EX | LOCK_NB);  // a new file: no other run holds it
    if (before) {
        // The group first: changing it may clear the set-group-ID bit.
        (void)!::fchown(fd, static_cast<uid_t>(-1), before->st_gid);
        if (::fchmod(fd, before->st_mode & 07777) != 0)
            throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, errno};
    }
}

char* OutputFile::room(std::size_t size)
{
    if (used + size > buffer.size()) {
        writeBuffer();
        if (size > buffer.size())
            buffer.resize(size);  // a block larger than the buffer: grown once
    }
    return buffer.data() + used;
}

void OutputFile::append(const char* bytes, std::size_t size)
{
    std::memcpy(room(size), bytes, size);
    used += size;
}

void OutputFile::append(const std::int16_t* samples, int count)
{
    const std::size_t size = 2 * static_cast<std::size_t>(std::max(count, 0));
    encodeSamples(samples, size / 2, reinterpret_cast<unsigned char*>(room(size)));
    used += size;
    if (eachBlockWritten)
        writeBuffer();
}

void OutputFile::writeBuffer()
{
    std::size_t done = 0;
    while (done < used) {
        const ssize_t wrote = ::write(fd, buffer.data() + done, used - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitForRoom();
        } else if (wrote < 0 && errno == EINTR) {
            if (stop && stop())
                stopWriting();
        } else {
            // A file system that takes nothing would be asked for ever.
            const int error = wrote == 0 ? EIO : errno;
            used = 0;
            throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, error};
        }
    }
    used = 0;
    if (replaced)
        startWriteBack(done);
}

void OutputFile::startWriteBack(std::size_t wrote)
{
#ifdef SYNC_FILE_RANGE_WRITE
    // The disk writes what the run has written while it gates the rest, so
    // that the sync before the rename waits for the last part only. For an
    // hour of mono (318 MB) on a virtual disk that sync took 0.6-0.7 s when
    // all of it was left to it, 0.14 s this way; the run, 1.50 s rather than
    // 1.30 s (medians of 8).
    constexpr off_t writeBackEvery = 8 << 20;
    written += static_cast<off_t>(wrote);
    if (written - writtenBack >= writeBackEvery) {
        (void)::sync_file_range(fd, writtenBack, written - writtenBack, SYNC_FILE_RANGE_WRITE);
        writtenBack = written;
    }
#else
    (void)wrote;
#endif
}

void OutputFile::waitForRoom()
{
    const int ready = waitUntilReady(fd, POLLOUT, stop);
    if (ready < 0)
        throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, errno};
    if (ready == 0)
        stopWriting();
}

void OutputFile::stopWriting()
{
    stopped = true;
    used = 0;
    throwStopped();
}

void OutputFile::close()
{
    writeBuffer();
    if (replaced) {
        // On disk before the rename: otherwise a power cut soon after may
        // leave the name holding an empty or partly written file on XFS, or
        // on ext4 for a new name, where the old one was whole (see the
        // program's manual, "Files").
        if (::fdatasync(fd) != 0)
            throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, errno};
        // The old file is let go first: a FUSE file system hides a file
        // that is still open when another is renamed onto its name
        // (.fuse_hidden...), instead of letting it go.
        if (oldFile >= 0)
            ::close(std::exchange(oldFile, -1));
        if (::rename(newFile.c_str(), replaced->c_str()) != 0)
            throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, errno};
        newFile.clear();  // the output's now
    }
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0 && errno != EINTR)
        throw Failure{SPECGATE_WRITE_ERROR, name, SPECGATE_OUTPUT, errno};
}

}  // namespace specgate_internal
