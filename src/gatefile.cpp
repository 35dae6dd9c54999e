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

// Opening the output empties it, so writing over the input would destroy it
// before it is read. Links count: the check is by device and inode.
void refuseSameFile(const std::string& inName, const std::string& outName)
{
    struct stat in {};
    struct stat out {};
    if (stat(inName.c_str(), &in) == 0 && stat(outName.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        throw SameFileError{outName};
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
              VectorUnit unit)
{
    refuseSameFile(inName, outName);

    OutputFile output(outName);
    WAVFile input(inName, blockSize);
    input.writeHeader(output.stream());

    BlockGate gate(blockSize, redparam, unit);
    std::vector<std::int16_t> gated(blockSize);
    const std::int32_t total = input.sampleCount();
    for (std::int32_t position = 0; position < total; position += blockSize) {
        const auto n = static_cast<std::int16_t>(std::min<std::int32_t>(total - position, blockSize));
        input.readBlock(position, n);
        printPeak(gate.processBlock(input.samples(), n, gated.data()), peakLines);
        output.append(gated.data(), n);
    }
    output.close();
}
