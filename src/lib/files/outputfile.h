#pragma once

#include "files/signalwait.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace specgate_internal {

// The output file, written through a buffer of many blocks so that writing
// costs one system call per 64 KiB.
//
// A regular file is replaced rather than rewritten: the run writes a new
// file beside it, NAME.specgate-unfinished (newFileSuffix), and close()
// renames that onto the name once everything is written and on disk. Until
// then the name keeps what it held, so a run that fails, is stopped or is
// refused leaves it as it was, and a run still reading that file (even
// through another name or mount) reads it whole. A symbolic link keeps
// being a link: the file it leads to is replaced.
//
// Where replacing would change what the user has, the file is written where
// it is, emptied first: a name that is no regular file (a FIFO, a device, a
// descriptor's name such as /dev/fd/3), a file with more than one hard
// link, one that the run's user does not own or may not write, a folder
// that the run may not write.
//
// A pipe or FIFO is written block by block, each block in one piece (a
// write of up to PIPE_BUF bytes never splits): a reader that stalls then
// holds every block whose peak line was printed, and none in part.
// Everything but a regular file is written without blocking, waiting for
// room with poll, so that a signal ends the wait however long the reader
// stalls.
class OutputFile {
public:
    // The name of the new file beside a replaced output, for its folder.
    static constexpr const char* newFileSuffix = ".specgate-unfinished";

    // Finds out how name is to be written. A file written where it is is
    // opened, and created if need be; nothing is created or changed for one
    // that is replaced. Throws Failure: FILE_OPEN_ERROR, or STOPPED when a
    // signal interrupts the wait for a FIFO's reader and stop says so. stop
    // is asked again while a write waits.
    OutputFile(const std::string& name, const StopOnSignal& stop);
    // A file written where it is: writes out what is buffered, if it still
    // can (and without waiting once the run was stopped), and closes. A
    // replacement not yet renamed into place is removed, and the name keeps
    // what it had.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The device, inode and type of the file that the name holds now; none
    // for a regular file that does not exist yet.
    std::optional<struct stat> status() const;
    // Takes the output for this run. A replaced file: creates the new file
    // beside it (exclusively, with the old file's permission bits, or the
    // umask's for a new one) and locks it, OUTPUT_BUSY when another run is
    // writing its own there or writes the old file where it is. A regular file written where it is: locks it
    // (OUTPUT_BUSY when another run writes it or reads it as its input) and
    // empties it. Where the file system has no locks, the run goes on.
    // Throws FILE_OPEN_ERROR when the new file cannot be created.
    void claim();

    void append(const char* bytes, std::size_t size);
    // Appends count samples, of any number, as 16-bit little-endian values
    // (one block, for a pipe).
    void append(const std::int16_t* samples, int count);
    // Writes out the buffer and closes the file; a replacement is synced to
    // disk and renamed onto the output's name. Throws WRITE_ERROR, or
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
    // Asks the system to start writing a replacement's bytes out to disk.
    void startWriteBack(std::size_t wrote);
    [[noreturn]] void stopWriting();
    void openInPlace();
    void createReplacement();

    std::string name;
    StopOnSignal stop;
    int fd = -1;
    // For a replaced file: its state before the run (none when there was no
    // file; filled in while replaced is found, so declared first), the name
    // it is renamed onto (through any links), and the new file's name once
    // created.
    std::optional<struct stat> before;
    std::optional<std::string> replaced;
    std::string newFile;
    int oldFile = -1;  // the replaced file, held with a shared lock while the run writes
    bool eachBlockWritten = false;  // a pipe or FIFO
    bool stopped = false;           // by a signal, in a write: nothing more is written
    std::vector<char> buffer;
    std::size_t used = 0;  // bytes of buffer waiting to be written
    off_t written = 0;      // of a replacement, by the run
    off_t writtenBack = 0;  // of those, the bytes the disk was asked to write
};

}  // namespace specgate_internal
