#pragma once

#include "files/descriptor.h"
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
// A regular output is not touched until the run is done. The run writes a
// new file, NAME.specgate-unfinished beside it (newFileSuffix; a short name
// of the same kind where the folder's names are too short for that, or in
// TMPDIR where the folder cannot be written), and close() commits it, once
// it is whole, in one of two ways:
// - by renaming it onto the name, where that keeps what the user has: the
//   output is the run's user's own, has one link and is no mount point, and
//   the new file took its group, mode, extended attributes (ACLs among
//   them) and inode flags; synced to disk first;
// - anywhere else, or where the rename is refused, by copying it into the
//   output, which keeps its inode, owner, links, ACLs and attributes, as cp
//   onto an existing file does; then the new file is removed.
// Until then the name keeps what it held, so a run that fails, is stopped
// or is refused leaves it as it was, and a run still reading that file
// (even through another name or mount) reads it whole. A symbolic link
// keeps being a link, and the file it leads to is committed; a link that the
// kernel's protection of links would not follow (in a sticky folder that
// anyone may write, owned by neither the run's user nor the folder's
// owner) is refused.
//
// Anything else (a FIFO, a pipe, a device, a descriptor's name such as
// /dev/fd/3 on one of those) is a stream: written as the run goes. A pipe
// or FIFO is written block by block, each block in one piece (a write of up
// to PIPE_BUF bytes never splits): a reader that stalls then holds every
// block whose peak line was printed, and none in part. A stream is written
// without blocking, waiting for room with poll, so that a signal ends the
// wait however long the reader stalls.
class OutputFile {
public:
    // The name of the new file beside an output, after the output's name.
    static constexpr const char* newFileSuffix = ".specgate-unfinished";

    // Finds out how name is to be written. A stream is opened, and created
    // if need be; nothing is created or changed for a regular output.
    // Throws Failure: FILE_OPEN_ERROR, or STOPPED when a signal interrupts
    // the wait for a FIFO's reader and stop says so. stop is asked again
    // while a write waits, and before the commit.
    OutputFile(const std::string& name, const StopOnSignal& stop);
    // A stream: writes out what is buffered, if it still can (and without
    // waiting once the run was stopped), and closes. A new file not yet
    // committed is removed, and the output keeps what it had.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The device, inode and type of the file that the name holds now; none
    // for a regular file that does not exist yet.
    std::optional<struct stat> status() const;
    // Takes the output for this run. A regular output: creates the new file
    // and locks it, OUTPUT_BUSY when another run holds its own new file for
    // this output; a new file that no run holds is one left by a run that
    // was killed, and is replaced (newFileReplaced). An existing output is
    // opened for writing (FILE_OPEN_ERROR where it cannot be) and locked,
    // shared where it is to be renamed over, exclusively where it is to be
    // copied into: OUTPUT_BUSY where another process holds a lock that
    // this one's conflicts with. Where the file system has no locks, the
    // run goes on. Throws FILE_OPEN_ERROR when the new file cannot be
    // created.
    void claim();
    // The name of a new file left by an interrupted run that claim()
    // replaced; empty when there was none.
    const std::string& newFileReplaced() const { return leftoverReplaced; }

    void append(const char* bytes, std::size_t size);
    // Appends count samples, of any number, as 16-bit little-endian values
    // (one block, for a pipe).
    void append(const std::int16_t* samples, int count);
    // Writes out the buffer and closes the file; a regular output's new
    // file is committed. Throws WRITE_ERROR, or STOPPED when stop says so
    // before the commit begins; once it has begun, catchable signals are
    // held off until it is done, and it is done or fails (WRITE_ERROR).
    void close();

private:
    enum class Commit { stream, rename, copy };

    // Where the next size bytes go, writing out the buffer first if they do
    // not fit.
    char* room(std::size_t size);
    // Throws WRITE_ERROR, or STOPPED when a signal ends a wait for room and
    // stop says so: then what could not be written is dropped.
    void writeBuffer();
    // Waits until a write that found no room may go on.
    void waitForRoom();
    // Asks the system to start writing the new file's bytes out to disk.
    void startWriteBack();
    [[noreturn]] void stopWriting();
    [[noreturn]] void fail(specgate_status status, int error) const;
    bool findRegularOutput();
    void openStream();
    void createNewFile();
    bool newFileKeepsWhatTheOutputHas() const;
    bool outputIsAMountPoint() const;
    void lockOutput();
    void renameIntoPlace();
    void copyIntoOutput();

    std::string name;
    StopOnSignal stop;
    Commit commit = Commit::stream;
    // A regular output: its folder and its name there (through any links);
    // its state before the run, none when there was no file.
    Descriptor folder;
    std::string last;
    std::optional<struct stat> before;
    Descriptor output;     // a stream, or the existing regular output (opened by claim)
    Descriptor newFolder;  // where the new file is
    std::string newName;   // the new file's name there once claimed, until committed
    Descriptor newFile;
    std::string leftoverReplaced;
    bool ownNewFileName = false;  // named after this run's process, as another user's file has the name beside the output
    int fd = -1;                    // where the bytes go: the stream, or the new file
    bool eachBlockWritten = false;  // a pipe or FIFO
    bool stopped = false;           // by a signal, in a write: nothing more is written
    std::vector<char> buffer;
    std::size_t used = 0;   // bytes of buffer waiting to be written
    off_t written = 0;      // to the file, by the run
    off_t writtenBack = 0;  // of those, the bytes the disk was asked to write
};

}  // namespace specgate_internal
