// libFuzzer target: arbitrary bytes as the input file, with any redparam,
// through the program's own reading and gating code. Checks that a run ends
// either with the full output (44 + 2 * max(0, data size / 2) bytes and one
// peak line per started block, each block's samples and line those of the
// plain reference arithmetic) or, for an input shorter than the header, with
// the short-header failure and no output file; and that the input is
// untouched.
//
// The first byte chooses the vector unit, the next 8 are redparam's bits,
// the rest is the file. Declared data
// sizes above 8 KiB are folded below it, so that one input cannot ask for
// gigabytes of output; the program itself is not limited.

#include "errors.h"
#include "gatefile.h"
#include "peakline.h"
#include "reference.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace specgate;

namespace {

constexpr std::int32_t maxDataSize = 8 * 1024;

// The files of one fuzzing process, removed when it exits.
class WorkDir {
public:
    WorkDir() : root(std::filesystem::temp_directory_path() / ("gate-fuzz-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(root);
    }
    ~WorkDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string path(const char* name) const { return (root / name).string(); }

private:
    std::filesystem::path root;
};

const WorkDir workDir;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The samples of the file from byte 44 on, zeros past its end.
std::int16_t sampleAt(const std::string& file, std::int64_t index)
{
    const std::int64_t at = 44 + 2 * index;
    const auto byte = [&](std::int64_t i) {
        return i < static_cast<std::int64_t>(file.size()) ? static_cast<unsigned char>(file[i]) : 0u;
    };
    return static_cast<std::int16_t>(byte(at) | byte(at + 1) << 8);
}

// Every block of the output and every peak line against the reference.
bool matchesTheReference(const std::string& file, std::int32_t total, double redparam, const std::string& output,
                         const std::string& lines)
{
    std::string expectedLines;
    std::vector<std::int16_t> block(512);
    for (std::int32_t position = 0; position < total; position += 512) {
        const int n = std::min<std::int32_t>(512, total - position);
        for (int i = 0; i < 512; ++i)
            block[i] = i < n ? sampleAt(file, position + i) : 0;
        const reference::GateResult expected = reference::gateBlock(block.data(), n, redparam);
        for (int i = 0; i < n; ++i) {
            if (sampleAt(output, position + i) != expected.samples[i])
                return false;
        }
        expectedLines += peakLine(expected.peak);
    }
    return lines == expectedLines;
}

std::int32_t readDataSize(const std::string& file)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[40 + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}

void writeDataSize(std::string& file, std::int32_t size)
{
    for (int i = 0; i < 4; ++i)
        file[40 + i] = static_cast<char>((static_cast<std::uint32_t>(size) >> (8 * i)) & 0xff);
}

int collectPeakLine(void* lines, double peak)
{
    *static_cast<std::string*>(lines) += peakLine(peak);
    return 0;
}

// The first byte of an input chooses the vector unit, among those this
// machine has, so that every unit meets whole files.
specgate_unit unitChosenBy(std::uint8_t byte)
{
    std::vector<specgate_unit> units;
    for (const specgate_unit unit : {SPECGATE_UNIT_PORTABLE, SPECGATE_UNIT_SSE2, SPECGATE_UNIT_AVX2}) {
        try {
            vectorUnitFor(unit);
            units.push_back(unit);
        } catch (const Failure&) {
        }
    }
    return units[byte % units.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 + sizeof(double))
        return 0;
    const specgate_unit unit = unitChosenBy(data[0]);
    double redparam = 0.0;
    std::memcpy(&redparam, data + 1, sizeof redparam);
    std::string file(reinterpret_cast<const char*>(data) + 1 + sizeof redparam, size - 1 - sizeof redparam);
    if (file.size() >= 44 && readDataSize(file) > maxDataSize)
        writeDataSize(file, readDataSize(file) % maxDataSize);

    const std::string in = workDir.path("in.wav");
    const std::string out = workDir.path("out.wav");
    {
        std::ofstream(in, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    std::filesystem::remove(out);
    std::string lines;
    specgate_file_events events;
    specgate_file_events_init(&events);
    events.context = &lines;
    events.block = collectPeakLine;
    specgate_file_options options;
    specgate_file_options_init(&options);
    options.redparam = redparam;
    options.unit = unit;
    options.events = &events;
    bool shortHeader = false;
    try {
        gateFile(in, out, options);
    } catch (const Failure& failure) {
        if (failure.status != SPECGATE_SHORT_HEADER)
            std::abort();
        shortHeader = true;
    }

    if (shortHeader) {
        // Nothing is created for an input that is not even a header.
        if (file.size() >= 44 || std::filesystem::exists(out) || !lines.empty())
            std::abort();
        return 0;
    }
    const std::string output = readAll(out);
    const std::int32_t total = std::max<std::int32_t>(0, readDataSize(file) / 2);
    if (static_cast<std::int64_t>(output.size()) != 44 + 2 * static_cast<std::int64_t>(total) ||
        output.compare(0, 44, file, 0, 44) != 0 || !matchesTheReference(file, total, redparam, output, lines))
        std::abort();
    if (readAll(in) != file)  // the input is never touched
        std::abort();
    return 0;
}
