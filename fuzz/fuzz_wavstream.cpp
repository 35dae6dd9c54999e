// libFuzzer target: arbitrary bytes as a WAV file pushed into the WAV stream
// (specgate_wav_stream_*) in pieces of fuzzed sizes, and finished in parts
// of fuzzed sizes. Checks, bit for bit, that the pieces and parts give what
// one push of the whole file and one finish give (the output's
// bytes, each peak as a double, the header's findings, the warnings, the
// report or the failure), and that this is what specgate_gate_file gives on
// a file of the same bytes: its output file, peaks, report and failure,
// and, for a stream told the input's length, its warnings too.
//
// The first byte chooses: in bits 0-1 the vector unit (portable, SSE2,
// AVX2, or portable again; among those this machine has); bit 2 counting
// the clipped samples; bit 3 a stream told the input's length (else it is
// told none, as for a pipe). The next 8 bytes are redparam's bits, the 8
// after them the sizes of the pieces, in turn; the rest is the file.
// Declared data sizes above 8 KiB are folded below it, so that one input
// cannot ask for gigabytes of output.

#include "specgate.h"
#include "workdir.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int32_t maxDataSize = 8 * 1024;
constexpr std::size_t scheduleSize = 8;

const WorkDir workDir("wavstream-fuzz-");
// The input file of the whole-file call, whose name the stream is given too.
const std::string inputName = workDir.path("in.wav");

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a run gave; peaks by their bits, so that every double is compared
// exactly.
struct Seen {
    specgate_status status = SPECGATE_OK;
    std::string message;
    std::string output;
    std::vector<std::uint64_t> peaks;
    std::vector<std::string> warnings;
    std::string findings;  // the header event's, as bytes
    long long report[4] = {-1, -1, -1, -1};
    bool operator==(const Seen&) const = default;
};

void finishWith(Seen& seen, specgate_status status, const specgate_file_report& report)
{
    seen.status = status;
    if (status != SPECGATE_OK) {
        seen.message = specgate_last_failure()->message;
        return;
    }
    seen.report[0] = report.blocks;
    seen.report[1] = report.declared;
    seen.report[2] = report.missing;
    seen.report[3] = report.clipped;
}

struct Choices {
    specgate_unit unit;
    double redparam;
    bool countClipped;
    long long inputBytes;
};

// The stream fed the file in pieces of the schedule's sizes, or whole when
// schedule is null.
Seen viaStream(const std::string& file, const Choices& c, const std::uint8_t* schedule)
{
    Seen seen;
    specgate_wav_events events;
    specgate_wav_events_init(&events, sizeof events);
    events.context = &seen;
    events.header = [](void* s, const unsigned char*, const specgate_header_findings* f) {
        static_cast<Seen*>(s)->findings.assign(reinterpret_cast<const char*>(f), sizeof *f);
        return 0;
    };
    events.output = [](void* s, const unsigned char* bytes, size_t count) {
        static_cast<Seen*>(s)->output.append(reinterpret_cast<const char*>(bytes), count);
        return 0;
    };
    events.block = [](void* s, double peak) {
        static_cast<Seen*>(s)->peaks.push_back(std::bit_cast<std::uint64_t>(peak));
        return 0;
    };
    events.warning = [](void* s, const char* text) { static_cast<Seen*>(s)->warnings.emplace_back(text); };
    specgate_wav_options options;
    specgate_wav_options_init(&options, sizeof options);
    options.redparam = c.redparam;
    options.unit = c.unit;
    options.count_clipped = c.countClipped;
    options.input = inputName.c_str();
    options.input_bytes = c.inputBytes;
    options.events = &events;
    specgate_wav_stream* stream = nullptr;
    if (specgate_wav_stream_new(&options, &stream) != SPECGATE_OK)
        std::abort();
    // Sizes about the header, a sample and a block.
    constexpr std::size_t sizes[] = {1, 2, 3, 43, 44, 45, 511, 512, 513, 1023, 1024, 1025};
    specgate_status status = SPECGATE_OK;
    for (std::size_t at = 0, p = 0; at < file.size() && status == SPECGATE_OK; ++p) {
        const std::uint8_t choice = schedule != nullptr ? schedule[p % scheduleSize] : 0;
        const std::size_t size = schedule != nullptr ? sizes[choice % std::size(sizes)] + choice / 16 : file.size();
        const std::size_t n = std::min(size, file.size() - at);
        if (schedule != nullptr && choice % 16 == 15)
            status = specgate_wav_stream_push(stream, nullptr, 0);  // an empty piece changes nothing
        if (status == SPECGATE_OK)
            status = specgate_wav_stream_push(stream, file.data() + at, n);
        at += n;
    }
    specgate_file_report report;
    specgate_file_report_init(&report);
    if (status == SPECGATE_OK && schedule == nullptr)
        status = specgate_wav_stream_finish(stream, &report);
    // In pieces, finished in parts of up to 3 blocks' bytes (less than a
    // block is one block).
    for (int done = 0; status == SPECGATE_OK && schedule != nullptr && done == 0;)
        status = specgate_wav_stream_finish_part(stream, 16 * std::size_t{schedule[0]}, &report, &done);
    finishWith(seen, status, report);
    specgate_wav_stream_free(stream);
    return seen;
}

Seen viaFile(const std::string& file, const Choices& c)
{
    const std::string& in = inputName;
    const std::string out = workDir.path("out.wav");
    std::ofstream(in, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    std::filesystem::remove(out);
    Seen seen;
    specgate_file_events events;
    specgate_file_events_init(&events);
    events.context = &seen;
    events.block = [](void* s, double peak) {
        static_cast<Seen*>(s)->peaks.push_back(std::bit_cast<std::uint64_t>(peak));
        return 0;
    };
    events.warning = [](void* s, const char* text) { static_cast<Seen*>(s)->warnings.emplace_back(text); };
    specgate_file_options options;
    specgate_file_options_init(&options);
    options.redparam = c.redparam;
    options.unit = c.unit;
    options.count_clipped = c.countClipped;
    options.events = &events;
    specgate_file_report report;
    specgate_file_report_init(&report);
    const specgate_status status = specgate_gate_file(in.c_str(), out.c_str(), &options, &report);
    finishWith(seen, status, report);
    if (std::filesystem::exists(out))
        seen.output = readAll(out);
    return seen;
}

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
    if (size < 1 + sizeof(double) + scheduleSize)
        return 0;
    Choices c{unitChosenBy(data[0] & 3), 0.0, (data[0] & 4) != 0, -1};
    std::memcpy(&c.redparam, data + 1, sizeof c.redparam);
    const std::uint8_t* schedule = data + 1 + sizeof c.redparam;
    std::string file(reinterpret_cast<const char*>(schedule + scheduleSize), data + size - (schedule + scheduleSize));
    if (file.size() >= 44) {
        std::uint32_t declared = 0;
        for (int i = 0; i < 4; ++i)
            declared |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[40 + i])) << (8 * i);
        if (static_cast<std::int32_t>(declared) > maxDataSize) {
            declared %= maxDataSize;
            for (int i = 0; i < 4; ++i)
                file[40 + i] = static_cast<char>(declared >> (8 * i) & 0xff);
        }
    }
    if ((data[0] & 8) != 0)
        c.inputBytes = static_cast<long long>(file.size());

    const Seen whole = viaStream(file, c, nullptr);
    if (viaStream(file, c, schedule) != whole)
        std::abort();
    Seen fromFile = viaFile(file, c);
    Seen comparable = whole;
    comparable.findings.clear();  // the file call tells its findings by its warnings alone
    if (c.inputBytes < 0)
        comparable.warnings = fromFile.warnings;  // a file's, which a pipe's differ from
    if (fromFile != comparable)
        std::abort();
    return 0;
}
