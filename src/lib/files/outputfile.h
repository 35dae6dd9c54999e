#pragma once

#include "files/signalwait.h"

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
//
// A pipe or FIFO is written block by block instead, each block in one piece
// (a write of up to PIPE_BUF bytes never splits): a reader that stalls then
// holds every block whose peak line was printed, and none in part.
// Everything but a regular file is written without blocking, waiting for
// room with poll, so that a signal ends the wait however long the reader
// stalls.
class OutputFile {
public:
    // Opens name for writing, creating it if need be; a regular file is
    // opened for reading too, where it may be read, for readAt. Throws
    // Failure: FILE_OPEN_ERROR, or STOPPED when a signal interrupts the wait
    // for a FIFO's reader and stop says so. stop is asked again while a
    // write waits.
    OutputFile(const std::string& name, const StopOnSignal& stop);
    // Writes out what is buffered, if it still can (and without waiting once
    // the run was stopped), and closes.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The open file's device, inode and type.
    struct stat status() const;
    // For a regular file: takes an advisory lock on it, so that no other run
    // writes it at the same time (OUTPUT_BUSY when one does), and empties it.
    // Where the file system has no locks, the file is emptied all the same.
    void claim();
    // Reads up to size bytes at offset, without moving the file's position,
    // and returns how many it read; -1 when the file was not opened for
    // reading or the read fails.
    long long readAt(std::int64_t offset, void* to, std::size_t size) const;

    void append(const char* bytes, std::size_t size);
    // Appends count samples, of any number, as 16-bit little-endian values
    // (one block, for a pipe).
    void append(const std::int16_t* samples, int count);
    // Writes out the buffer and closes the file. Throws WRITE_ERROR, or
    // STOPPED.
    void close();

private:
    // Where the next size bytes go, writing out the buffer first if they do
    // not fit.
    char* room(std::size_t size);
    // Throws WRITE_ERROR, or STOPPED when a signal ends a wait for room and
    // stop says so: then what could not be written is dropped.
    void writeBuffer();
    // Waits until a write that found no room may go on.
    void waitForRoom();
    [[noreturn]] void stopWriting();

    std::string name;
    StopOnSignal stop;
    int fd;
    bool readable = false;
    bool eachBlockWritten = false;  // a pipe or FIFO
    bool stopped = false;           // by a signal, in a write: nothing more is written
    std::vector<char> buffer;
    std::size_t used = 0;  // bytes of buffer waiting to be written
};

}  // namespace specgate
