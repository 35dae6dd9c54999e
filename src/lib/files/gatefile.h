#pragma once

#include "arithmetic/kernels.h"
#include "files/signalwait.h"
#include "files/wavlayout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace specgate_internal {

// The block that a file is read, gated and written in (the C interface's
// SPECGATE_BLOCK_SIZE, which specgate.cpp holds to it).
constexpr std::int16_t fileBlockSize = 512;

// What a run tells of itself as it goes. Each may be empty; true from one
// stops the run.
struct FileRunEvents {
    // Once the input is open and its header read, before the output is
    // opened. samplesInFile: how many samples a regular input holds after
    // its header; none for a pipe or a device.
    std::function<bool(const std::array<unsigned char, wav::headerSize>& header,
                       std::optional<std::int64_t> samplesInFile)>
        header;
    // After each block is in the output (perhaps still in its buffer).
    std::function<bool(double peak)> block;
    // While a read of the input or a write of the output waits, when a
    // signal interrupts it (and, for the output, every tenth of a second of
    // the wait), and before the output is committed: true stops the run
    // without waiting on.
    StopOnSignal interrupted;
    // Each of the program's warnings: the header's after the header event,
    // before the output is opened; a new file left by an interrupted run
    // that was replaced, once the output is claimed; a lock of another
    // program's that refused the run; the end of the run's once the output
    // is closed. Only when it is set are they worded.
    std::function<void(const std::string& text)> warning;
};

struct FileRunOptions {
    double redparam = 1.0;
    VectorUnit unit = bestVectorUnit();
    // A descriptor that the caller writes to (the program's standard
    // output, for its peak lines), or -1 for none: an input or an output
    // that is its file is refused.
    int guardedDescriptor = -1;
    // Counting clipped samples costs a little time, spent only when asked for.
    Clipping clipping = Clipping::ignored;
    FileRunEvents events;
};

// What a run did; counts of samples in a file, and so of its blocks, are
// 32-bit.
struct FileRunReport {
    std::int32_t blocks = 0;    // blocks gated and written
    std::int32_t declared = 0;  // samples the header declares (0 when it declares none)
    std::int32_t missing = 0;   // of those, how many the input did not supply (written as zeros)
    std::int32_t clipped = 0;   // samples clipped to 16 bits, when counted
};

// Writes the gated version of the WAV file inName to outName by the WAV
// stream's rules (stream/wavstream.h), telling options.events of the
// header, of each block and of the warnings. The order: refusals by name,
// then the input opened (and compared with the guarded descriptor's file),
// its header read, the output found (a regular file is committed at the
// end, a stream written as the run goes: OutputFile) and compared with the
// input and the guarded file, then claimed. Nothing is created or emptied
// until the input is open and its header read. Failures are thrown as
// Failure (errors.h), or std::bad_alloc; when a run is stopped, or fails
// before the commit, a regular output is as it was, and a stream keeps
// every block before the failure.
FileRunReport gateFile(const std::string& inName, const std::string& outName, const FileRunOptions& options);

}  // namespace specgate_internal
