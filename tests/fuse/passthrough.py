#!/usr/bin/env python3
"""A pass-through file system that, as sshfs does without -o use_ino, gives
every name its own inode number: a hard link, or another spelling of a name,
looks like a file of its own. Names are matched without regard to case when
no exact match exists, as on a case-insensitive share.

    passthrough.py [--whole-seconds] [--refuse CALL=ERROR ...] [--name-max N] ROOT MOUNTPOINT

With --whole-seconds, times are given to the second, as sshfs gives them.
With --refuse, the call (chmod, chown or rename) fails with the error
(EPERM, EXDEV, ENOSYS ...), as it does on vfat, SMB or some FUSE mounts.
With --name-max, names are at most N bytes long, as on eCryptfs (143).
Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT).
"""

import errno
import itertools
import os
import sys
import threading

try:
    import fusepy as fuse  # Debian's python3-fusepy
except ImportError:
    import fuse  # fusepy from PyPI


class Passthrough(fuse.Operations):
    use_ns = True  # modification times to the nanosecond, as the files have them

    def __init__(self, root, whole_seconds, refused, name_max):
        self.root = root
        self.whole_seconds = whole_seconds
        self.refused = refused
        self.name_max = name_max
        self.numbers = {}
        self.next_number = itertools.count(1000)
        self.lock = threading.Lock()

    def _real(self, path):
        """The file behind path: the exact name, else one that differs only in case."""
        real = self.root
        for part in path.strip("/").split("/"):
            if not part:
                continue
            exact = os.path.join(real, part)
            if not os.path.lexists(exact) and os.path.isdir(real):
                part = next((name for name in os.listdir(real) if name.lower() == part.lower()), part)
            real = os.path.join(real, part)
        return real

    def _check(self, call, *paths):
        if call in self.refused:
            raise fuse.FuseOSError(self.refused[call])
        if any(len(os.path.basename(path).encode()) > self.name_max for path in paths):
            raise fuse.FuseOSError(errno.ENAMETOOLONG)

    def _number(self, path):
        with self.lock:
            if path not in self.numbers:
                self.numbers[path] = next(self.next_number)
            return self.numbers[path]

    def getattr(self, path, fh=None):
        st = os.fstat(fh) if fh is not None else os.lstat(self._real(path))
        attrs = {key: getattr(st, key) for key in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size")}
        def time(ns):
            return ns // 10**9 * 10**9 if self.whole_seconds else ns
        attrs.update(st_atime=time(st.st_atime_ns), st_mtime=time(st.st_mtime_ns), st_ctime=time(st.st_ctime_ns),
                     st_ino=self._number(path))
        return attrs

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._real(path))

    def open(self, path, flags):
        return os.open(self._real(path), flags)

    def create(self, path, mode, fi=None):
        self._check("create", path)
        # Read and write, whatever the caller asked for: the kernel holds it to that.
        return os.open(self._real(path), os.O_RDWR | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self._real(path), length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)

    def unlink(self, path):
        os.unlink(self._real(path))

    def rename(self, old, new):
        self._check("rename", new)
        os.rename(self._real(old), self._real(new))

    def link(self, target, source):
        os.link(self._real(source), self._real(target))

    def chmod(self, path, mode):
        self._check("chmod")
        os.chmod(self._real(path), mode)

    def chown(self, path, uid, gid):
        self._check("chown")
        os.chown(self._real(path), uid, gid)

    def statfs(self, path):
        st = os.statvfs(self._real(path))
        attrs = {key: getattr(st, key) for key in ("f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail",
                                                    "f_files", "f_ffree", "f_favail", "f_flag")}
        attrs["f_namemax"] = min(st.f_namemax, self.name_max)
        return attrs

    def utimens(self, path, times=None):
        os.utime(self._real(path), ns=times)


def main():
    args = sys.argv[1:]
    whole_seconds = False
    refused = {}
    name_max = 255
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--whole-seconds":
            whole_seconds = True
        elif option == "--refuse" and args:
            call, _, error = args.pop(0).partition("=")
            refused[call] = getattr(errno, error)
        elif option == "--name-max" and args:
            name_max = int(args.pop(0))
        else:
            sys.exit(__doc__)
    if len(args) != 2:
        sys.exit(__doc__)
    # use_ino: the numbers above are what the files report.
    fuse.FUSE(Passthrough(os.path.abspath(args[0]), whole_seconds, refused, name_max), args[1], foreground=True,
              nothreads=True, use_ino=True, fsname="specgate-passthrough")


if __name__ == "__main__":
    main()
