#pragma once

#include "files/signalwait.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace specgate_internal {

// The input file, opened read-only and read through a buffer of many blocks
// (one system call per 64 KiB). It reads with POSIX calls rather than a
// standard stream because a stream reports a failing disk the same way as
// the end of the file, and only the end may be taken for zeros.
class InputFile {
public:
    // Throws Failure: FILE_OPEN_ERROR when the file cannot be opened or is a
    // directory; INPUT_BUSY when it is a regular file that another run is
    // writing (its lock: an output that it is to copy into, or its new
    // file), or another program holds locked (the failure's detail says
    // so); STOPPED when a signal interrupts the wait for a FIFO's writer and
    // stop says so.
    InputFile(const std::string& name, const StopOnSignal& stop);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to size bytes into `to` and returns how many it read: fewer
    // than size only at the end of the file. Throws Failure: READ_ERROR, or
    // STOPPED when a signal interrupts a wait for data and stop says so.
    std::size_t read(void* to, std::size_t size);
    // The open file's device, inode and type.
    struct stat status() const;
    // The size of a regular file; none for a pipe or a device.
    std::optional<std::int64_t> regularFileSize() const;

private:
    // One read into the buffer, waiting for data where there is none yet.
    // Throws Failure: READ_ERROR, or STOPPED.
    ssize_t readSome();

    std::string name;
    StopOnSignal stop;
    int fd;
    std::vector<char> buffer;
    std::size_t next = 0;  // buffer[next .. filled) is read but not yet taken
    std::size_t filled = 0;
    // Once the end is met nothing more is read: a terminal or
    // a pipe would otherwise be asked again for every remaining block.
    bool endReached = false;
};

}  // namespace specgate_internal
