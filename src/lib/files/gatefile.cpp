#include "files/gatefile.h"

#include "errors.h"
#include "files/inputfile.h"
#include "files/outputfile.h"
#include "stream/wavstream.h"

#include <algorithm>
#include <array>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace specgate_internal {

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A first check by name, before anything is opened: a FIFO named as both
// would otherwise leave the run waiting for a writer that never comes. The
// check that counts is made on the open files (gateFile).
void refuseSameName(const std::string& inName, const std::string& outName)
{
    struct stat in {};
    struct stat out {};
    if (stat(inName.c_str(), &in) == 0 && stat(outName.c_str(), &out) == 0 && sameFile(in, out))
        throw Failure{SPECGATE_SAME_FILE, outName, SPECGATE_OUTPUT};
}

// Audio and peak lines in one file (`specgate in.wav out.wav > out.wav`,
// or an output of /dev/stdout) would be mixed into each other. A character
// device such as /dev/null takes both without harm.
bool isGuarded(const struct stat& file, const struct stat* guarded)
{
    return guarded != nullptr && (S_ISREG(guarded->st_mode) || S_ISFIFO(guarded->st_mode)) && sameFile(file, *guarded);
}

void refuseGuardedOutputByName(const std::string& outName, const struct stat* guarded)
{
    struct stat out {};
    if (stat(outName.c_str(), &out) == 0 && isGuarded(out, guarded))
        throw Failure{SPECGATE_OUTPUT_IS_PEAK_OUTPUT, outName, SPECGATE_OUTPUT};
}

FileRunReport runGateFile(const std::string& inName, const std::string& outName, const FileRunOptions& options);

}  // namespace

// A file that another program holds locked is refused as one that another
// run writes, and the person told which it is.
FileRunReport gateFile(const std::string& inName, const std::string& outName, const FileRunOptions& options)
{
    try {
        return runGateFile(inName, outName, options);
    } catch (const Failure& failure) {
        const bool busy = failure.status == SPECGATE_INPUT_BUSY || failure.status == SPECGATE_OUTPUT_BUSY;
        if (busy && !failure.detail.empty() && options.events.warning)
            options.events.warning(failure.detail);
        throw;
    }
}

namespace {

FileRunReport runGateFile(const std::string& inName, const std::string& outName, const FileRunOptions& options)
{
    const FileRunEvents& events = options.events;
    struct stat guardedStatus {};
    const struct stat* guarded =
        options.guardedDescriptor >= 0 && fstat(options.guardedDescriptor, &guardedStatus) == 0 ? &guardedStatus
                                                                                                 : nullptr;
    refuseSameName(inName, outName);
    refuseGuardedOutputByName(outName, guarded);

    InputFile input(inName, events.interrupted);
    // The file's rules are the WAV stream's; this is the POSIX shell around
    // it. The output is opened once the header is in and accepted, before
    // the first block can come; the end's warnings wait until it is closed.
    std::optional<OutputFile> output;
    bool ending = false;
    std::vector<std::string> endWarnings;
    WAVStreamEvents streamEvents;
    if (events.header) {
        streamEvents.header = [&](const std::array<unsigned char, wav::headerSize>& header,
                                  const specgate_header_findings& findings) {
            return events.header(header, findings.samples_in_file >= 0
                                            ? std::optional<std::int64_t>(findings.samples_in_file)
                                            : std::nullopt);
        };
    }
    streamEvents.block = [&](const std::int16_t* gated, std::int16_t count, double peak) {
        output->append(gated, count);
        // Written where it is, the output keeps this block when the run
        // stops here: it is buffered.
        return events.block && events.block(peak);
    };
    if (events.warning) {
        streamEvents.warning = [&](const std::string& text) {
            if (ending)
                endWarnings.push_back(text);
            else
                events.warning(text);
        };
    }

    WAVStream stream(options.redparam, options.unit, options.clipping, inName, input.regularFileSize(),
                     std::move(streamEvents));
    std::array<unsigned char, wav::headerSize> header{};
    const std::size_t headerBytes = input.read(header.data(), header.size());
    if (headerBytes < header.size()) {
        stream.push(header.data(), headerBytes);
        stream.finish();  // refuses the short header
    }
    // Peak lines appended to the input would change it, and could be read
    // back as samples.
    const struct stat inputStatus = input.status();
    if (guarded != nullptr && S_ISREG(inputStatus.st_mode) && sameFile(inputStatus, *guarded))
        throw Failure{SPECGATE_INPUT_IS_PEAK_OUTPUT, inName, SPECGATE_INPUT};
    stream.push(header.data(), header.size());  // a stop at the header event leaves nothing created or emptied

    // Compared once both are open, the names cannot mislead: /dev/fd/3 may
    // be the descriptor that the input itself was given.
    output.emplace(outName, events.interrupted);
    if (const auto outputStatus = output->status()) {
        if (sameFile(*outputStatus, inputStatus))
            throw Failure{SPECGATE_SAME_FILE, outName, SPECGATE_OUTPUT};
        if (isGuarded(*outputStatus, guarded))
            throw Failure{SPECGATE_OUTPUT_IS_PEAK_OUTPUT, outName, SPECGATE_OUTPUT};
    }
    output->claim();
    if (events.warning && !output->newFileReplaced().empty())
        events.warning(std::string("the new file '")
                           .append(output->newFileReplaced())
                           .append("' for the output '")
                           .append(outName)
                           .append("', left by a run that was interrupted, was replaced"));
    output->append(reinterpret_cast<const char*>(header.data()), header.size());

    // A block's bytes at a time, so that a pipe's blocks are gated and
    // written as they come; nothing past the declared data, nor past the
    // end once it is met, is read.
    std::vector<unsigned char> bytes(2 * static_cast<std::size_t>(fileBlockSize));
    for (std::int64_t wanted = stream.bytesWanted(); wanted > 0; wanted = stream.bytesWanted()) {
        const auto asked = static_cast<std::size_t>(std::min<std::int64_t>(wanted, bytes.size()));
        const std::size_t got = input.read(bytes.data(), asked);
        stream.push(bytes.data(), got);
        if (got < asked)
            break;
    }
    ending = true;
    const FileRunReport report = stream.finish();
    output->close();
    for (const std::string& text : endWarnings)
        events.warning(text);
    return report;
}

}  // namespace

}  // namespace specgate_internal
