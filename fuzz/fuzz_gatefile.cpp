// libFuzzer target: arbitrary bytes as the input file, with any redparam,
// through the program's own reading and gating code. Checks that a run ends
// either with the full output (44 + 2 * max(0, data size / 2) bytes and one
// block event per started block, each block's samples and peak, as a double,
// bit for bit those of the plain reference arithmetic) or, for an input
// shorter than the header, with the short-header failure and no output file;
// and that the input is untouched.
//
// The first byte chooses: in bits 0-1 the vector unit (portable, SSE2,
// AVX2, or portable again; among those this machine has); bit 2 counting
// the clipped samples, checked against the reference's count; bit 3 the
// input through a pipe, written by a thread in pieces whose sizes the last
// eight bytes of the input choose (those are then not part of the file), so
// that the reads meet short reads inside the header and inside blocks. The
// next 8 bytes are redparam's bits, the rest is the file. Declared data
// sizes above 8 KiB are folded below it, so that one input cannot ask for
// gigabytes of output; the program itself is not limited.

#include "specgate.h"
#include "reference.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Every block of the output, its peak and, when counted, the clipped
// samples against the reference.
bool matchesTheReference(const std::string& file, std::int32_t total, double redparam, const std::string& output,
                         const std::vector<double>& peaks, const specgate_file_report& report, bool countClipped)
{
    std::vector<std::int16_t> block(512);
    std::size_t blocks = 0;
    long long clipped = 0;
    for (std::int32_t position = 0; position < total; position += 512, ++blocks) {
        const int n = std::min<std::int32_t>(512, total - position);
        for (int i = 0; i < 512; ++i)
            block[i] = i < n ? sampleAt(file, position + i) : 0;
        const reference::GateResult expected = reference::gateBlock(block.data(), n, redparam);
        for (int i = 0; i < n; ++i) {
            if (sampleAt(output, position + i) != expected.samples[i])
                return false;
        }
        if (blocks >= peaks.size() ||
            std::bit_cast<std::uint64_t>(peaks[blocks]) != std::bit_cast<std::uint64_t>(expected.peak))
            return false;
        clipped += expected.clippedSamples;
    }
    return peaks.size() == blocks && report.blocks == static_cast<long long>(blocks) &&
           report.clipped == (countClipped ? clipped : 0);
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

int collectPeak(void* peaks, double peak)
{
    static_cast<std::vector<double>*>(peaks)->push_back(peak);
    return 0;
}

// Writes bytes into the FIFO at path in pieces of the sizes chosen by
// schedule, in turn, yielding after each so that the reader often finds the
// pipe empty. A reader that stops early (a short header, a file longer
// than it declares) ends the writing.
class PipeWriter {
public:
    PipeWriter(const std::string& path, const std::string& bytes, const std::uint8_t* schedule)
        : thread([path, &bytes, schedule] {
              // Bounded: the run opens its input at once.
              int fd = -1;
              for (int tries = 0; tries < 10000 && fd < 0; ++tries) {
                  fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd < 0)
                      std::this_thread::sleep_for(std::chrono::microseconds(100));
              }
              if (fd < 0)
                  std::abort();
              fcntl(fd, F_SETFL, 0);
              // Sizes about the header, a sample, a block and the pipe's buffer.
              constexpr std::size_t sizes[] = {1, 2, 3, 43, 44, 45, 320, 511, 1023, 1024, 1025, 4096};
              std::size_t written = 0;
              for (std::size_t p = 0; written < bytes.size(); ++p) {
                  const std::uint8_t choice = schedule[p % scheduleSize];
                  const std::size_t size =
                      std::min(sizes[choice % std::size(sizes)] + choice / 16, bytes.size() - written);
                  if (write(fd, bytes.data() + written, size) != static_cast<ssize_t>(size))
                      break;
                  written += size;
                  std::this_thread::yield();
              }
              close(fd);
          })
    {
    }
    ~PipeWriter() { thread.join(); }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    static constexpr std::size_t scheduleSize = 8;

private:
    std::thread thread;
};

// The vector unit of bits 0-1, where this machine has it, so that every
// unit meets whole files.
specgate_unit unitChosenBy(std::uint8_t byte)
{
    constexpr specgate_unit units[] = {SPECGATE_UNIT_PORTABLE, SPECGATE_UNIT_SSE2, SPECGATE_UNIT_AVX2,
                                       SPECGATE_UNIT_PORTABLE};
    const specgate_unit unit = units[byte % 4];
    return specgate_unit_available(unit) ? unit : SPECGATE_UNIT_PORTABLE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 + sizeof(double))
        return 0;
    const specgate_unit unit = unitChosenBy(data[0] & 3);
    const bool countClipped = (data[0] & 4) != 0;
    const bool piped = (data[0] & 8) != 0 && size >= 1 + sizeof(double) + PipeWriter::scheduleSize;
    double redparam = 0.0;
    std::memcpy(&redparam, data + 1, sizeof redparam);
    const std::size_t fileSize = size - 1 - sizeof redparam - (piped ? PipeWriter::scheduleSize : 0);
    std::string file(reinterpret_cast<const char*>(data) + 1 + sizeof redparam, fileSize);
    if (file.size() >= 44 && readDataSize(file) > maxDataSize)
        writeDataSize(file, readDataSize(file) % maxDataSize);

    const std::string in = workDir.path(piped ? "in.fifo" : "in.wav");
    const std::string out = workDir.path("out.wav");
    if (piped) {
        static const bool made = [&] {
            std::signal(SIGPIPE, SIG_IGN);  // a run that stops reading early
            return mkfifo(in.c_str(), 0600) == 0;
        }();
        if (!made)
            std::abort();
    } else {
        std::ofstream(in, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    std::filesystem::remove(out);
    std::vector<double> peaks;
    specgate_file_events events;
    specgate_file_events_init(&events);
    events.context = &peaks;
    events.block = collectPeak;
    specgate_file_options options;
    specgate_file_options_init(&options);
    options.redparam = redparam;
    options.unit = unit;
    options.count_clipped = countClipped;
    options.events = &events;
    specgate_file_report report;
    specgate_file_report_init(&report);
    specgate_status status;
    {
        std::optional<PipeWriter> writer;
        if (piped)
            writer.emplace(in, file, data + size - PipeWriter::scheduleSize);
        status = specgate_gate_file(in.c_str(), out.c_str(), &options, &report);
    }
    if (status != SPECGATE_OK && status != SPECGATE_SHORT_HEADER)
        std::abort();
    const bool shortHeader = status == SPECGATE_SHORT_HEADER;

    if (shortHeader) {
        // Nothing is created for an input that is not even a header.
        if (file.size() >= 44 || std::filesystem::exists(out) || !peaks.empty())
            std::abort();
        return 0;
    }
    const std::string output = readAll(out);
    const std::int32_t total = std::max<std::int32_t>(0, readDataSize(file) / 2);
    if (static_cast<std::int64_t>(output.size()) != 44 + 2 * static_cast<std::int64_t>(total) ||
        output.compare(0, 44, file, 0, 44) != 0 ||
        !matchesTheReference(file, total, redparam, output, peaks, report, countClipped))
        std::abort();
    if (!piped && readAll(in) != file)  // the input is never touched
        std::abort();
    return 0;
}
