#include "files/outputfile.h"

#include "errors.h"
#include "files/iobuffer.h"
#include "files/littleendian.h"
#include "files/runlock.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#ifdef __linux__
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#endif

namespace specgate_internal {

namespace {

// The folder part and the last part of path; none for a path that ends in
// a folder.
std::optional<std::pair<std::string, std::string>> folderAndName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (last.empty() || last == "." || last == "..")
        return std::nullopt;
    return std::pair{std::move(folder), std::move(last)};
}

std::optional<std::string> linkText(int folder, const std::string& name)
{
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size())
        return std::nullopt;
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Whether the folder is one of /proc's: a descriptor's name (/dev/fd/3,
// /dev/stdout, /proc/self/fd/3) is an open file of the run's own, which
// only it can reach, and is opened as it is named.
bool inProc(int folder)
{
#ifdef __linux__
    struct statfs system {};
    return ::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
#else
    (void)folder;
    return false;
#endif
}

// The kernel's protection of links (fs.protected_symlinks, on by default):
// in a sticky folder that anyone may write, such as /tmp, a link is
// followed only where the run's user or the folder's owner owns it, so
// that no one can lead another user's run to a file of that user's.
bool followedByTheKernel(int folder, const struct stat& link)
{
    struct stat there {};
    if (::fstat(folder, &there) != 0)
        return false;
    const bool sharedSticky = (there.st_mode & S_ISVTX) != 0 && (there.st_mode & S_IWOTH) != 0;
    return !sharedSticky || link.st_uid == ::geteuid() || link.st_uid == there.st_uid;
}

// The name of the new file for the output `last` in folder: beside it, or,
// where the folder's names are too short for that (a long name; eCryptfs
// allows 143 bytes), a short one told apart by the output name's FNV-1a
// hash.
std::string newFileName(int folder, const std::string& last)
{
    long longest = ::fpathconf(folder, _PC_NAME_MAX);
    if (longest <= 0)
        longest = NAME_MAX;
    std::string beside = last + OutputFile::newFileSuffix;
    if (beside.size() <= static_cast<std::size_t>(longest))
        return beside;
    std::uint64_t hash = 14695981039346656037u;
    for (const unsigned char byte : last)
        hash = (hash ^ byte) * 1099511628211u;
    char hex[20];
    std::snprintf(hex, sizeof hex, ".%016llx", static_cast<unsigned long long>(hash));
    return hex + std::string(OutputFile::newFileSuffix);
}

// Removes the file `name` in folder, open as file, while it is still open
// and locked, so that no other run takes it meanwhile. A FUSE file system
// hides a file that is still open (.fuse_hidden...) by renaming it, not
// removing it; where it refuses renames, the file is removed only once
// closed.
bool removedWhileOpen(int folder, const std::string& name, Descriptor& file)
{
    if (::unlinkat(folder, name.c_str(), 0) == 0)
        return true;
    file.reset();
    return ::unlinkat(folder, name.c_str(), 0) == 0;
}

// Whether the folder lists a file by exactly this name.
bool listedAs(int folder, const std::string& name)
{
    DIR* listing = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(listing))
        found = found || name == entry->d_name;
    ::closedir(listing);
    return found;
}

// A run holds its new file locked until it commits or removes it. Creates
// the new file `name` in folder and locks it, so that no two runs hold one
// name: OUTPUT_BUSY when another run holds it. One that no run holds was
// left by a run that was killed: it is removed, its name put in replaced,
// and the file made anew. Each lock is held only once the name is seen to
// still lead to the locked file, so that a run that found a file just
// before another removed it, or made it just before another took it for a
// leftover, tries again instead of writing a file that no name holds.
// Where the file system has no locks, or the file found is listed under
// another spelling of the name, it may be another run's that no lock
// reaches; one of another user's (in a folder that others may write, such
// as /tmp) is not this user's to take, nor to be held up by. Such a file is
// left alone, and the new file named after this run's process instead
// (name is changed to that).
Descriptor claimNewFile(int folder, std::string& name, mode_t mode, std::string& replaced, const Failure& busy)
{
    const auto cannotOpen = [&](int error) { return Failure{SPECGATE_FILE_OPEN_ERROR, busy.file, SPECGATE_OUTPUT, error}; };
    const auto ownName = [&] {
        // Not std::to_string: its table of digits would be one more symbol
        // that the shared library exports.
        name.append(".").append(decimal(static_cast<long long>(::getpid())));
        Descriptor own(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        // A process ID is easily guessed: where another user has taken that
        // name too (in a sticky folder, a shared TMPDIR), a random one that
        // nobody can take ahead of the run.
        const std::string guessable = name;
        for (int tries = 0; !own.open() && errno == EEXIST && tries < 100; ++tries) {
            unsigned char random[4];
            if (::getentropy(random, sizeof random) != 0)
                break;
            const std::uint32_t suffix = std::uint32_t{random[0]} << 24 | std::uint32_t{random[1]} << 16 |
                                         std::uint32_t{random[2]} << 8 | random[3];
            name = guessable + "." + decimal(static_cast<long long>(suffix));
            own = Descriptor(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        }
        if (!own.open())
            throw cannotOpen(errno);
        return own;
    };
    for (int tries = 0; tries < 100; ++tries) {
        Descriptor file(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        const bool made = file.open();
        if (!made && errno != EEXIST)
            throw cannotOpen(errno);
        struct stat found {};
        if (!made && ::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && found.st_uid != ::geteuid())
            return ownName();
        if (!made)
            file = Descriptor(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.open()) {
            if (errno == ENOENT)
                continue;
            throw cannotOpen(errno);
        }
        const runlock::Lock lock = runlock::take(file.get(), LOCK_EX);
        if (lock == runlock::Lock::held)
            throw busy;
        const bool locked = lock == runlock::Lock::taken;
        // A file found under another spelling of the name, on a share that
        // ignores case, may be another run's that the locks do not reach.
        if (!locked || (!made && !listedAs(folder, name))) {
            if (made)
                return file;
            file.reset();
            return ownName();
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(file.get(), &held) != 0 ||
            ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino)
            continue;
        if (made)
            return file;
        if (!S_ISREG(held.st_mode))
            throw cannotOpen(EEXIST);
        if (!removedWhileOpen(folder, name, file))
            throw cannotOpen(errno);
        replaced = name;
    }
    throw busy;  // taken by others as often as it was made
}

#ifdef __linux__
// The names of fd's extended attributes, each ended by a NUL; empty where
// the file system has none, none where they cannot be read.
std::optional<std::string> attributeNames(int fd)
{
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return size == 0 || errno == ENOTSUP ? std::optional<std::string>("") : std::nullopt;
        std::string names(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        if (errno != ERANGE)
            return std::nullopt;  // ERANGE: one was added meanwhile
    }
}

std::optional<std::string> attributeValue(int fd, const char* name)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
}

template <typename Each>
bool everyName(const std::string& names, Each each)
{
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        if (!each(names.c_str() + at))
            return false;
    }
    return true;
}

// Gives `to` exactly the extended attributes of `from` (ACLs are the
// system.posix_acl_* ones): those it has of its own (from a folder's
// default ACL) and `from` has not are removed. False where one cannot be.
bool copyAttributes(int from, int to)
{
    const auto wanted = attributeNames(from);
    const auto present = attributeNames(to);
    if (!wanted || !present)
        return false;
    const auto among = [](const std::string& names, const char* name) {
        return !everyName(names, [&](const char* other) { return std::strcmp(other, name) != 0; });
    };
    return everyName(*present, [&](const char* name) { return among(*wanted, name) || ::fremovexattr(to, name) == 0; }) &&
           everyName(*wanted, [&](const char* name) {
               const auto value = attributeValue(from, name);
               // One that the new file has already (an SELinux label) is not set again: only the system may.
               return value && (attributeValue(to, name) == value ||
                                ::fsetxattr(to, name, value->data(), value->size(), 0) == 0);
           });
}

// The inode flags that chattr sets (+d, +A, +c, +C ...), copied from `from`
// to `to`, a new file; true too where the file system has none.
bool copyInodeFlags(int from, int to)
{
    constexpr int kept = FS_FL_USER_MODIFIABLE | FS_NOCOW_FL | FS_JOURNAL_DATA_FL;
    // The kernel reads and writes an int, where the calls' numbers declare a
    // long: each buffer has room for a long, all of it set, so that no
    // checker (valgrind) finds bytes unset, and the int comes first on
    // machines of either byte order.
    int flags[2] = {};
    int made[2] = {};
    if (::ioctl(from, FS_IOC_GETFLAGS, flags) != 0)
        return true;
    if (::ioctl(to, FS_IOC_GETFLAGS, made) != 0)
        return false;
    if ((made[0] & kept) == (flags[0] & kept))
        return true;
    int wanted[2] = {(made[0] & ~kept) | (flags[0] & kept), 0};
    return ::ioctl(to, FS_IOC_SETFLAGS, wanted) == 0 && ::ioctl(to, FS_IOC_GETFLAGS, made) == 0 &&
           (made[0] & kept) == (flags[0] & kept);
}
#else
bool copyAttributes(int, int)
{
    return true;
}

bool copyInodeFlags(int, int)
{
    return true;
}
#endif

}  // namespace

OutputFile::OutputFile(const std::string& name, const StopOnSignal& stop)
    : name(name),
      stop(stop),
      buffer(ioBufferSize)
{
    if (!findRegularOutput())
        openStream();
}

void OutputFile::fail(specgate_status status, int error) const
{
    throw Failure{status, name, SPECGATE_OUTPUT, error};
}

// Follows the name through its links, folder by folder (a folder's path
// may be too long to be named whole), to a regular file or to none.
// False for anything else, which is opened as it is named.
bool OutputFile::findRegularOutput()
{
    std::string path = name;
    Descriptor base;  // where a relative link's target is read from; none: the working folder
    for (int links = 0; links <= 40; ++links) {  // the kernel's own limit
        const auto parts = folderAndName(path);
        if (!parts)
            return false;
        const auto& [folderPart, namePart] = *parts;
        Descriptor here(::openat(base.open() ? base.get() : AT_FDCWD, folderPart.c_str(),
                                 O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!here.open() || inProc(here.get()))
            return false;
        struct stat file {};
        if (::fstatat(here.get(), namePart.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return false;
        } else if (S_ISLNK(file.st_mode)) {
            if (!followedByTheKernel(here.get(), file))
                fail(SPECGATE_FILE_OPEN_ERROR, EACCES);
            auto target = linkText(here.get(), namePart);
            if (!target)
                return false;
            path = std::move(*target);
            base = path.front() == '/' ? Descriptor() : std::move(here);
            continue;
        } else if (!S_ISREG(file.st_mode)) {
            return false;
        } else {
            before = file;
        }
        folder = std::move(here);
        last = namePart;
        commit = Commit::rename;  // or a copy, as claim() finds
        return true;
    }
    return false;  // a loop of links: opened as given, which says so
}

void OutputFile::openStream()
{
    output = Descriptor(retryInterrupted(stop, [&] { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666); }));
    if (!output.open())
        fail(SPECGATE_FILE_OPEN_ERROR, errno);
    struct stat opened {};
    ::fstat(output.get(), &opened);  // cannot fail on a descriptor that is open
    if (S_ISREG(opened.st_mode)) {
        // A descriptor's name for a regular file (/dev/fd/3 3>out.wav):
        // its new file is written apart and copied into it.
        commit = Commit::copy;
        before = opened;
        return;
    }
    ::fcntl(output.get(), F_SETFL, ::fcntl(output.get(), F_GETFL) | O_NONBLOCK);  // this open file's own flag
    eachBlockWritten = S_ISFIFO(opened.st_mode);
    fd = output.get();
}

OutputFile::~OutputFile()
{
    if (commit == Commit::stream && fd >= 0 && !stopped) {
        try {
            writeBuffer();
        } catch (const Failure&) {
            // Already unwinding from the failure that matters.
        }
    }
    if (!newName.empty())
        removedWhileOpen(newFolder.get(), newName, newFile);
}

std::optional<struct stat> OutputFile::status() const
{
    if (commit != Commit::stream)
        return before;
    struct stat info {};
    ::fstat(output.get(), &info);  // cannot fail on a descriptor that is open
    return info;
}

void OutputFile::claim()
{
    if (commit == Commit::stream)
        return;  // devices and pipes: many runs may share /dev/null
    if (before && !output.open()) {
        output = Descriptor(::openat(folder.get(), last.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!output.open())
            fail(SPECGATE_FILE_OPEN_ERROR, errno);
        ::fstat(output.get(), &*before);  // as it is now
    }
    createNewFile();
    if (commit == Commit::rename && before && !newFileKeepsWhatTheOutputHas())
        commit = Commit::copy;
    if (before) {
        // A run that reads the output as its input holds it with a shared
        // lock, as this run does where it renames over it; one that copies
        // into it holds it alone, so that no run reads it half copied, and
        // so does one whose new file has a name of its own, which no other
        // run finds.
        const int kind = commit == Commit::copy || ownNewFileName ? LOCK_EX : LOCK_SH;
        if (runlock::take(output.get(), kind) == runlock::Lock::held)
            throw runlock::heldBy(SPECGATE_OUTPUT_BUSY, name, SPECGATE_OUTPUT, output.get());
    }
}

void OutputFile::createNewFile()
{
    const bool folderWritable = folder.open() && ::faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
    std::string candidate;
    if (folder.open() && (folderWritable || !before)) {
        newFolder = Descriptor(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
        candidate = newFileName(folder.get(), last);
        const bool keepsOwnerAndLinks =
            !before || (before->st_nlink == 1 && before->st_uid == ::geteuid() && !outputIsAMountPoint());
        commit = keepsOwnerAndLinks ? Commit::rename : Commit::copy;
    } else {
        // A folder that the run cannot write, or a descriptor's name: the
        // new file is made where temporary files are, named after the
        // output's file so that one left by a killed run is found again.
        const char* temporary = std::getenv("TMPDIR");
        newFolder = Descriptor(::open(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp",
                                      O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!newFolder.open())
            fail(SPECGATE_FILE_OPEN_ERROR, errno);
        candidate = "specgate-unfinished-" + decimal(static_cast<long long>(before->st_dev)) + "-" +
                    decimal(static_cast<long long>(before->st_ino));
        commit = Commit::copy;
    }
    // Readable by no one else until it has the old file's bits.
    const std::string shared = candidate;
    newFile = claimNewFile(newFolder.get(), candidate, before ? 0600 : 0666, leftoverReplaced,
                           Failure{SPECGATE_OUTPUT_BUSY, name, SPECGATE_OUTPUT, EWOULDBLOCK});
    newName = candidate;
    ownNewFileName = candidate != shared;
    fd = newFile.get();
}

// The group first: changing it may clear the set-group-ID bit. Each is
// looked at afterwards, as a file system may take a change without making
// it.
bool OutputFile::newFileKeepsWhatTheOutputHas() const
{
    struct stat made {};
    if (::fstat(fd, &made) != 0 ||
        (made.st_gid != before->st_gid && ::fchown(fd, static_cast<uid_t>(-1), before->st_gid) != 0) ||
        !copyAttributes(output.get(), fd) || ::fchmod(fd, before->st_mode & 07777) != 0 ||
        !copyInodeFlags(output.get(), fd) || ::fstat(fd, &made) != 0)
        return false;
    return made.st_uid == before->st_uid && made.st_gid == before->st_gid &&
           (made.st_mode & 07777) == (before->st_mode & 07777);
}

// A file mounted on its own name (docker -v host.wav:/out.wav) cannot be
// renamed over.
bool OutputFile::outputIsAMountPoint() const
{
#if defined(__linux__) && defined(STATX_MNT_ID)
    struct statx file {};
    struct statx itsFolder {};
    if (::statx(folder.get(), last.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &file) == 0 &&
        ::statx(folder.get(), "", AT_EMPTY_PATH, STATX_MNT_ID, &itsFolder) == 0 &&
        (file.stx_mask & itsFolder.stx_mask & STATX_MNT_ID) != 0)
        return file.stx_mnt_id != itsFolder.stx_mnt_id;
#endif
    struct stat there {};
    return ::fstat(folder.get(), &there) == 0 && there.st_dev != before->st_dev;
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
            fail(SPECGATE_WRITE_ERROR, error);
        }
    }
    used = 0;
    written += static_cast<off_t>(done);
    if (commit == Commit::rename)
        startWriteBack();
}

void OutputFile::startWriteBack()
{
#ifdef SYNC_FILE_RANGE_WRITE
    // The disk writes what the run has written while it gates the rest, so
    // that the sync before the rename waits for the last part only. For an
    // hour of mono (318 MB) on a virtual disk that sync took 0.6-0.7 s when
    // all of it was left to it, 0.14 s this way; the run, 1.50 s rather than
    // 1.30 s (medians of 8).
    constexpr off_t writeBackEvery = 8 << 20;
    if (written - writtenBack >= writeBackEvery) {
        (void)::sync_file_range(fd, writtenBack, written - writtenBack, SYNC_FILE_RANGE_WRITE);
        writtenBack = written;
    }
#endif
}

void OutputFile::waitForRoom()
{
    const int ready = waitUntilReady(fd, POLLOUT, stop);
    if (ready < 0)
        fail(SPECGATE_WRITE_ERROR, errno);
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
    // A signal that came after the last block stops the run here, as one
    // that came before it would have.
    throwIfStopped(stop);
    writeBuffer();
    if (commit != Commit::stream) {
        if (commit == Commit::rename) {
            // On disk before the rename: otherwise a power cut soon after
            // may leave the name holding an empty or partly written file
            // on XFS, or on ext4 for a new name, where the old one was
            // whole (see the program's manual, "Files").
            if (::fdatasync(fd) != 0)
                fail(SPECGATE_WRITE_ERROR, errno);
            throwIfStopped(stop);  // one that came during the sync, which may be long
        }
        // The commit point: from here on the run finishes what it began.
        const SignalsHeldOff heldOff;
        if (commit == Commit::rename)
            renameIntoPlace();
        else
            copyIntoOutput();
    }
    fd = -1;
    newFile.reset();
    if (output.reset() != 0 && errno != EINTR)
        fail(SPECGATE_WRITE_ERROR, errno);
}

void OutputFile::renameIntoPlace()
{
    // The old file is let go first: a FUSE file system hides a file that
    // is still open when another is renamed onto its name (.fuse_hidden...),
    // instead of letting it go.
    output.reset();
    if (::renameat(newFolder.get(), newName.c_str(), folder.get(), last.c_str()) == 0) {
        newName.clear();  // the output's now
        return;
    }
    // Refused (a file mounted on its own name: EBUSY; a FUSE or network
    // file system without renames: EXDEV, EPERM, ENOSYS): the new file is
    // copied in instead, as `cat new > out` would.
    const int refused = errno;
    output = Descriptor(::openat(folder.get(), last.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!output.open())
        fail(SPECGATE_WRITE_ERROR, refused);
    copyIntoOutput();
}

void OutputFile::copyIntoOutput()
{
    const off_t size = written;
#ifdef __linux__
    // The room first: on a disk too full for it, the output stays as it
    // was (its size too: the room is taken past its end).
    if (size > 0 && ::fallocate(output.get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        fail(SPECGATE_WRITE_ERROR, errno);
    bool inKernel = true;  // copy_file_range, until the file systems refuse it
#endif
    for (off_t done = 0; done < size;) {
        const std::size_t part = static_cast<std::size_t>(std::min<off_t>(size - done, 1 << 30));
        ssize_t moved = -1;
#ifdef __linux__
        if (inKernel) {
            off_t from = done;
            off_t to = done;
            moved = ::copy_file_range(fd, &from, output.get(), &to, part, 0);
            if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
                inKernel = false;
                continue;
            }
        } else
#endif
        {
            moved = ::pread(fd, buffer.data(), std::min(part, buffer.size()), done);
            for (ssize_t put = 0; moved > 0 && put < moved;) {
                const ssize_t wrote = ::pwrite(output.get(), buffer.data() + put, static_cast<std::size_t>(moved - put), done + put);
                if (wrote <= 0 && !(wrote < 0 && errno == EINTR))
                    fail(SPECGATE_WRITE_ERROR, wrote == 0 ? EIO : errno);
                put += std::max<ssize_t>(wrote, 0);
            }
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            fail(SPECGATE_WRITE_ERROR, moved == 0 ? EIO : errno);
        done += moved;
    }
    if (::ftruncate(output.get(), size) != 0 || ::fdatasync(output.get()) != 0)
        fail(SPECGATE_WRITE_ERROR, errno);
    removedWhileOpen(newFolder.get(), newName, newFile);
    newName.clear();
}

}  // namespace specgate_internal
