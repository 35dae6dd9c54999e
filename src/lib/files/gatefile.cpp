#include "files/gatefile.h"

#include "errors.h"
#include "arithmetic/gate.h"
#include "files/outputfile.h"
#include "files/wavfile.h"

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace specgate {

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

}  // namespace

FileRunReport gateFile(const std::string& inName, const std::string& outName, const FileRunOptions& options)
{
    const FileRunEvents& events = options.events;
    struct stat guardedStatus {};
    const struct stat* guarded =
        options.guardedDescriptor >= 0 && fstat(options.guardedDescriptor, &guardedStatus) == 0 ? &guardedStatus
                                                                                                 : nullptr;
    refuseSameName(inName, outName);
    refuseGuardedOutputByName(outName, guarded);

    WAVFile input(inName, fileBlockSize, events.interrupted);
    // Peak lines appended to the input would change it, and could be read
    // back as samples.
    const struct stat inputStatus = input.status();
    if (guarded != nullptr && S_ISREG(inputStatus.st_mode) && sameFile(inputStatus, *guarded))
        throw Failure{SPECGATE_INPUT_IS_PEAK_OUTPUT, inName, SPECGATE_INPUT};
    if (events.header && events.header(input.header(), input.samplesInFile()))
        throw Failure{SPECGATE_STOPPED};  // nothing created or emptied yet

    // Compared once both are open, the names cannot mislead: /dev/fd/3 may
    // be the descriptor that the input itself was given.
    OutputFile output(outName, events.interrupted);
    if (const auto outputStatus = output.status()) {
        if (sameFile(*outputStatus, inputStatus))
            throw Failure{SPECGATE_SAME_FILE, outName, SPECGATE_OUTPUT};
        if (isGuarded(*outputStatus, guarded))
            throw Failure{SPECGATE_OUTPUT_IS_PEAK_OUTPUT, outName, SPECGATE_OUTPUT};
    }
    output.claim();
    input.writeHeader(output);

    BlockGate gate(fileBlockSize, options.redparam, options.unit, options.clipping);
    std::vector<std::int16_t> gated(fileBlockSize);
    const std::int32_t total = input.sampleCount();
    FileRunReport report;
    report.declared = std::max<std::int32_t>(total, 0);
    for (std::int32_t position = 0; position < total; position += fileBlockSize) {
        const auto validSamples = static_cast<std::int16_t>(std::min<std::int32_t>(total - position, fileBlockSize));
        report.missing += validSamples - input.readBlock(position, validSamples);
        const BlockGate::Result block = gate.processBlock(input.samples(), validSamples, gated.data());
        report.clipped += block.clippedSamples;
        output.append(gated.data(), validSamples);
        ++report.blocks;
        if (events.block && events.block(block.peak))
            throw Failure{SPECGATE_STOPPED};  // written where it is, the output keeps this block: it is buffered
    }
    output.close();
    return report;
}

}  // namespace specgate
