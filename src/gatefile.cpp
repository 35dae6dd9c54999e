#include "gatefile.h"

#include "errors.h"
#include "gate.h"
#include "outputfile.h"
#include "wavfile.h"

#include <algorithm>
#include <charconv>
#include <sys/stat.h>
#include <vector>

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opening the output empties it, so writing over the input would destroy it
// before it is read. Links count: the check is by device and inode.
void refuseSameFile(const std::string& inName, const std::string& outName)
{
    struct stat in {};
    struct stat out {};
    if (stat(inName.c_str(), &in) == 0 && stat(outName.c_str(), &out) == 0 && sameFile(in, out))
        throw SameFileError{outName};
}

// Audio and peak lines in one file (`specgate in.wav out.wav > out.wav`,
// or an output of /dev/stdout) would be mixed into each other. A character
// device such as /dev/null takes both without harm.
void refuseOutputOnPeakLines(const std::string& outName, std::FILE* peakLines)
{
    struct stat lines {};
    struct stat out {};
    if (fstat(fileno(peakLines), &lines) == 0 && (S_ISREG(lines.st_mode) || S_ISFIFO(lines.st_mode)) &&
        stat(outName.c_str(), &out) == 0 && sameFile(lines, out))
        throw SameAsStandardOutputError{outName};
}

// Each line is flushed, so that a pipe sees every block as it is done.
void printPeak(double peak, std::FILE* peakLines)
{
    const std::string line = peakLine(peak);
    if (std::fwrite(line.data(), 1, line.size(), peakLines) != line.size() || std::fflush(peakLines) != 0)
        throw WriteError{"standard output"};
}

}  // namespace

std::string peakLine(double peak)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, peak, std::chars_format::general, 6).ptr;
    std::string line(text, end);
    line += '\n';
    return line;
}

void gateFile(const std::string& inName, const std::string& outName, double redparam, std::FILE* peakLines,
              VectorUnit unit, const Hints& hints)
{
    refuseSameFile(inName, outName);
    refuseOutputOnPeakLines(outName, peakLines);

    WAVFile input(inName, fileBlockSize);
    hints.header(inName, input);
    OutputFile output(outName);
    input.writeHeader(output.stream());

    // Counting clipped samples costs a little time, spent only for the hint.
    BlockGate gate(fileBlockSize, redparam, unit, hints.shown() ? Clipping::counted : Clipping::ignored);
    std::vector<std::int16_t> gated(fileBlockSize);
    const std::int32_t total = input.sampleCount();
    std::int64_t missing = 0;
    std::int64_t clipped = 0;
    for (std::int32_t position = 0; position < total; position += fileBlockSize) {
        const auto n = static_cast<std::int16_t>(std::min<std::int32_t>(total - position, fileBlockSize));
        missing += n - input.readBlock(position, n);
        const GatedBlock block = gate.processBlock(input.samples(), n, gated.data());
        printPeak(block.peak, peakLines);
        clipped += block.clippedSamples;
        output.append(gated.data(), n);
    }
    output.close();

    if (!input.samplesInFile())
        hints.missingSamples(inName, total, missing);
    hints.clippedSamples(clipped, total);
}
