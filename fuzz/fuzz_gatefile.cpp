// libFuzzer target: arbitrary bytes as the input file, with any redparam,
// through the program's own reading and gating code. Checks that a run ends
// either with the full output (44 + 2 * max(0, data size / 2) bytes and one
// peak line per started block) or, for an input shorter than the header,
// with ShortHeaderError and no output file.
//
// The first 8 bytes are redparam's bits, the rest is the file. Declared data
// sizes above 32 KiB are folded below it, so that one input cannot ask for
// gigabytes of output; the program itself is not limited.

#include "errors.h"
#include "gatefile.h"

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

namespace {

constexpr std::int32_t maxDataSize = 32 * 1024;

const std::string& workDir()
{
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / ("gate-fuzz-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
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

long countLines(std::FILE* f)
{
    std::rewind(f);
    long lines = 0;
    for (int c; (c = std::fgetc(f)) != EOF;)
        lines += c == '\n';
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(double))
        return 0;
    double redparam = 0.0;
    std::memcpy(&redparam, data, sizeof redparam);
    std::string file(reinterpret_cast<const char*>(data) + sizeof redparam, size - sizeof redparam);
    if (file.size() >= 44 && readDataSize(file) > maxDataSize)
        writeDataSize(file, readDataSize(file) % maxDataSize);

    const std::string in = workDir() + "/in.wav";
    const std::string out = workDir() + "/out.wav";
    {
        std::ofstream(in, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    std::FILE* peaks = std::tmpfile();
    if (peaks == nullptr)
        std::abort();

    std::filesystem::remove(out);
    bool shortHeader = false;
    try {
        gateFile(in, out, redparam, peaks);
    } catch (const ShortHeaderError&) {
        shortHeader = true;
    }

    const long lines = countLines(peaks);
    std::fclose(peaks);
    if (shortHeader) {
        // Nothing is created for an input that is not even a header.
        if (file.size() >= 44 || std::filesystem::exists(out) || lines != 0)
            std::abort();
        return 0;
    }
    const auto written = static_cast<std::int64_t>(std::filesystem::file_size(out));
    const std::int32_t total = std::max<std::int32_t>(0, readDataSize(file) / 2);
    if (written != 44 + 2 * static_cast<std::int64_t>(total) || lines != (total + 511) / 512)
        std::abort();
    // The input is never touched.
    std::ifstream check(in, std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(check), std::istreambuf_iterator<char>()};
    if (after != file)
        std::abort();
    return 0;
}
