#pragma once

#include "signalwait.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace specgate {

// The output file, written through a buffer of many blocks so that writing
// costs one system call per 64 KiB. It is opened without being emptied, so
// that it can be compared with the input and standard output first; claim()
// then takes it for this run and empties it.
class OutputFile {
public:
    // Opens name for writing, creating it if need be. Throws Failure:
    // FILE_OPEN_ERROR, or STOPPED when a signal interrupts the wait for a
    // FIFO's reader and stop says so.
    OutputFile(const std::string& name, const StopOnSignal& stop);
    ~OutputFile();  // writes out what is buffered, if it still can, and closes
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The open file's device, inode and type.
    struct stat status() const;
    // For a regular file: takes an advisory lock on it, so that no other run
    // writes it at the same time (OUTPUT_BUSY when one does), and empties it.
    // Where the file system has no locks, the file is emptied all the same.
    void claim();

    void append(const char* bytes, std::size_t size);
    // Appends samples as 16-bit little-endian values.
    void append(const std::int16_t* samples, int n);
    // Writes out the buffer and closes the file. Throws WRITE_ERROR.
    void close();

private:
    // Where the next size bytes go, writing out the buffer first if they do
    // not fit.
    char* room(std::size_t size);
    void writeBuffer();

    std::string name;
    int fd;
    std::vector<char> buffer;
    std::size_t used = 0;  // bytes of buffer waiting to be written
};

}  // namespace specgate
