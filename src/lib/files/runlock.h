#pragma once

#include "errors.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>

namespace specgate_internal {

// The locks that runs hold on their files: flock, as other programs take
// it too (flock -x out.wav ...), and beside it a mark that only runs make:
// an open file's lock (F_OFD_SETLK) on one byte far past the end of any
// WAV file, which flock's locks do not meet. A lock that a run meets can so
// be told apart as another run's or another program's.
namespace runlock {

constexpr off_t markAt = off_t{1} << 62;

enum class Lock {
    taken,
    held,  // by another process, with a lock that this one's conflicts with
    none,  // the file system has no locks
};

// Takes the flock `kind` (LOCK_SH or LOCK_EX) on fd without waiting, and
// the mark.
inline Lock take(int fd, int kind)
{
    if (::flock(fd, kind | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Lock::held : Lock::none;
#ifdef F_OFD_SETLK
    // A file open for writing only can be marked only as for writing; marks
    // that conflict leave one of them, which is all it takes.
    const bool readable = (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY;
    struct flock mark {};
    mark.l_type = readable ? F_RDLCK : F_WRLCK;
    mark.l_whence = SEEK_SET;
    mark.l_start = markAt;
    mark.l_len = 1;
    (void)::fcntl(fd, F_OFD_SETLK, &mark);
#endif
    return Lock::taken;
}

// Whether a run holds a lock on fd's file: its mark is there. Where that
// cannot be told, a run is taken to.
inline bool heldByARun(int fd)
{
#ifdef F_OFD_GETLK
    struct flock mark {};
    mark.l_type = F_WRLCK;
    mark.l_whence = SEEK_SET;
    mark.l_start = markAt;
    mark.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &mark) != 0 || mark.l_type != F_UNLCK;
#else
    (void)fd;
    return true;
#endif
}

// The failure for the file `name`, open as fd, that another process holds
// locked: another run, or, told apart by the mark's absence, another
// program, which the detail tells a person (gateFile warns of it).
inline Failure heldBy(specgate_status status, const std::string& name, specgate_role role, int fd)
{
    Failure failure{status, name, role, EWOULDBLOCK};
    if (!heldByARun(fd))
        failure.detail = std::string(role == SPECGATE_INPUT ? "the input '" : "the output '")
                             .append(name)
                             .append("' is locked by another program (such as flock), not by a run of specgate");
    return failure;
}

}  // namespace runlock

}  // namespace specgate_internal
