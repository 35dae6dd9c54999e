// libFuzzer target: arbitrary bytes as a WAV file pushed into the WAV stream
// (specgate_wav_stream_*) in pieces of fuzzed sizes, and finished in parts
// of fuzzed sizes. Checks, bit for bit, that the pieces and parts give what
// one push of the whole file and one finish give (the output's
// bytes, each peak as a double, the header's findings, the warnings, the
// report or the failure), and that this is what specgate_gate_file gives on
// a file of the same bytes: its output file, peaks, report and failure,
// and, for a stream told the input's length, its warnings too.
//
// The stream is read too as the Python module and the JavaScript package
// read it: pieces no longer than specgate_wav_stream_bytes_wanted asks
// for, until it asks for none; and before and after every push, and at
// the header event, bytes_wanted and output_bytes are what the bytes
// pushed so far make them (the rest of the header; then the rest of the
// declared data, and the output's whole length). A run may be stopped by
// one of its events: the call returns SPECGATE_STOPPED, what was told is
// the beginning of what the whole run tells, ending with the event that
// stopped it. After a stream has ended (finished, failed or stopped),
// every push and finish is refused, and tells nothing.
//
// The first byte chooses: in bits 0-1 the vector unit (portable, SSE2,
// AVX2, or portable again; among those this machine has); bit 2 counting
// the clipped samples; bit 3 a stream told the input's length (else it is
// told none, as for a pipe); bits 4-5 the input's name (in.wav, or one
// with a quote and a space, with UTF-8, or with bytes that are no UTF-8
// and an escape), which the warnings' words hold; bits 6-7 the event that
// stops a run (none, the header, an output, a block's peak), its
// occurrence (output and block) the first schedule byte % 4, counting
// from 0; that byte's bit 4 has the event throw a C++ exception instead,
// which ends the run as SPECGATE_INTERNAL_ERROR with the exception's
// words, and otherwise as the stop. The next 8 bytes are redparam's bits, the 8 after them the sizes
// of the pieces, in turn; the rest is the file. Declared data sizes above
// 8 KiB are folded below it, so that one input cannot ask for gigabytes
// of output.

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
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int32_t maxDataSize = 8 * 1024;
constexpr std::size_t scheduleSize = 8;

const WorkDir workDir("wavstream-fuzz-");
// The input file of the whole-file call, whose name the stream is given too.
const std::string inputNames[] = {workDir.path("in.wav"), workDir.path("it's a take.wav"),
                                  workDir.path("na\xc3\xafve \xe2\x99\xaa.wav"), workDir.path("bad\xff\x1b[2J.wav")};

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
        // The failure's message begins with its status's text, as the
        // bindings' errors show it, and the status has a name.
        const specgate_failure* failure = specgate_last_failure();
        seen.message = failure->message;
        if (failure->status != status || seen.message.rfind(specgate_status_string(status), 0) != 0 ||
            std::string(specgate_status_name(status)) == "UNKNOWN")
            std::abort();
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
    const std::string* input;
};

// The events of a run that stops it: the occurrence (from 0) of one kind,
// by returning non-zero or by throwing.
struct Stop {
    enum Event { none, header, output, block } event = none;
    std::size_t occurrence = 0;
    bool throws = false;

    specgate_status status() const { return throws ? SPECGATE_INTERNAL_ERROR : SPECGATE_STOPPED; }
};

constexpr const char* eventsFailure = "the event could not keep what it was told";

// How the bytes go in: whole, in pieces of the schedule's sizes, or in
// those pieces cut to what the stream asks for, as the bindings read.
enum class Reading { whole, pieces, asAsked };

// What the file's bytes make of the stream's two questions once `pushed`
// of them are in, from the header's data size (signed, halved toward zero,
// none when negative) alone.
struct Expected {
    long long bytesWanted;
    long long outputBytes;
};

Expected expectedAfter(const std::string& file, std::size_t pushed)
{
    if (pushed < 44)
        return {static_cast<long long>(44 - pushed), -1};
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= static_cast<std::uint32_t>(static_cast<unsigned char>(file[40 + i])) << (8 * i);
    const long long dataBytes = 2 * std::max(0, static_cast<std::int32_t>(size) / 2);
    return {std::max(0LL, dataBytes - static_cast<long long>(pushed - 44)), 44 + dataBytes};
}

// A run in the making: what it tells, the stream (for the questions asked
// during its events), and the event that stops it.
struct Run {
    Seen seen;
    specgate_wav_stream* stream = nullptr;
    const std::string* file = nullptr;
    Stop stop;
    std::size_t outputs = 0;
    bool stopped = false;  // an event has asked to stop
    bool ended = false;    // the stream has ended: no event may come

    // Whether this event, the occurrence-th of its kind, stops the run.
    int tell(Stop::Event event, std::size_t occurrence)
    {
        if (ended || stopped)
            std::abort();  // nothing is told after a stop, nor after the end
        stopped = stop.event == event && stop.occurrence == occurrence;
        if (stopped && stop.throws)
            throw std::runtime_error(eventsFailure);
        return stopped ? 1 : 0;
    }
};

void askedAfter(const Run& run, std::size_t pushed)
{
    const Expected e = expectedAfter(*run.file, pushed);
    if (specgate_wav_stream_bytes_wanted(run.stream) != e.bytesWanted ||
        specgate_wav_stream_output_bytes(run.stream) != e.outputBytes)
        std::abort();
}

// Every push and finish of a stream that has ended is refused, and tells
// nothing.
void expectRefused(Run& run, const std::string& file)
{
    run.ended = true;
    specgate_file_report report;
    specgate_file_report_init(&report);
    if (specgate_wav_stream_push(run.stream, file.data(), std::min<std::size_t>(file.size(), 3)) !=
            SPECGATE_INVALID_ARGUMENT ||
        specgate_wav_stream_push(run.stream, nullptr, 0) != SPECGATE_INVALID_ARGUMENT ||
        specgate_wav_stream_finish(run.stream, &report) != SPECGATE_INVALID_ARGUMENT || report.blocks != 0)
        std::abort();
}

// The stream fed the file as `reading` says; schedule is null for a whole
// push.
Seen viaStream(const std::string& file, const Choices& c, const std::uint8_t* schedule, Reading reading,
               Stop stop = {})
{
    Run run;
    run.file = &file;
    run.stop = stop;
    specgate_wav_events events;
    specgate_wav_events_init(&events, sizeof events);
    events.context = &run;
    events.header = [](void* r, const unsigned char*, const specgate_header_findings* f) {
        Run& run = *static_cast<Run*>(r);
        run.seen.findings.assign(reinterpret_cast<const char*>(f), sizeof *f);
        // Room for the output can be made here: its length is known, and
        // no data byte has been taken yet.
        askedAfter(run, 44);
        return run.tell(Stop::header, 0);
    };
    events.output = [](void* r, const unsigned char* bytes, size_t count) {
        Run& run = *static_cast<Run*>(r);
        run.seen.output.append(reinterpret_cast<const char*>(bytes), count);
        return run.tell(Stop::output, run.outputs++);
    };
    events.block = [](void* r, double peak) {
        Run& run = *static_cast<Run*>(r);
        run.seen.peaks.push_back(std::bit_cast<std::uint64_t>(peak));
        return run.tell(Stop::block, run.seen.peaks.size() - 1);
    };
    events.warning = [](void* r, const char* text) {
        Run& run = *static_cast<Run*>(r);
        if (run.ended || run.stopped)
            std::abort();
        run.seen.warnings.emplace_back(text);
    };
    specgate_wav_options options;
    specgate_wav_options_init(&options, sizeof options);
    options.redparam = c.redparam;
    options.unit = c.unit;
    options.count_clipped = c.countClipped;
    options.input = c.input->c_str();
    options.input_bytes = c.inputBytes;
    options.events = &events;
    if (specgate_wav_stream_new(&options, &run.stream) != SPECGATE_OK)
        std::abort();
    askedAfter(run, 0);
    // Sizes about the header, a sample and a block.
    constexpr std::size_t sizes[] = {1, 2, 3, 43, 44, 45, 511, 512, 513, 1023, 1024, 1025};
    specgate_status status = SPECGATE_OK;
    for (std::size_t at = 0, p = 0; at < file.size() && status == SPECGATE_OK; ++p) {
        const std::uint8_t choice = reading != Reading::whole ? schedule[p % scheduleSize] : 0;
        const std::size_t size = reading != Reading::whole ? sizes[choice % std::size(sizes)] + choice / 16 : file.size();
        std::size_t n = std::min(size, file.size() - at);
        if (reading == Reading::asAsked) {
            const long long wanted = specgate_wav_stream_bytes_wanted(run.stream);
            if (wanted == 0)
                break;  // the reader reads no further
            n = std::min<std::size_t>(n, static_cast<std::size_t>(wanted));
        }
        if (reading == Reading::pieces && choice % 16 == 15)
            status = specgate_wav_stream_push(run.stream, nullptr, 0);  // an empty piece changes nothing
        if (status == SPECGATE_OK)
            status = specgate_wav_stream_push(run.stream, file.data() + at, n);
        at += n;
        if (status == SPECGATE_OK)
            askedAfter(run, at);
    }
    specgate_file_report report;
    specgate_file_report_init(&report);
    if (status == SPECGATE_OK && reading == Reading::whole)
        status = specgate_wav_stream_finish(run.stream, &report);
    // Read in pieces, finished in parts of up to 3 blocks' bytes (less than
    // a block is one block).
    for (int done = 0; status == SPECGATE_OK && reading != Reading::whole && done == 0;)
        status = specgate_wav_stream_finish_part(run.stream, 16 * std::size_t{schedule[0]}, &report, &done);
    // A stop is told as itself, and only a stop is; a thrown exception by
    // its words.
    if ((status == stop.status()) != run.stopped ||
        (run.stopped && stop.throws && std::string(specgate_last_failure()->message).find(eventsFailure) == std::string::npos))
        std::abort();
    finishWith(run.seen, status, report);
    expectRefused(run, file);
    specgate_wav_stream_free(run.stream);
    return run.seen;
}

bool startsWith(const std::string& text, const std::string& beginning)
{
    return text.compare(0, beginning.size(), beginning) == 0;
}

// A stopped run told the beginning of what the whole run told: the
// output, the peaks and the warnings up to the stop.
bool beginsTheWholeRun(const Seen& stopped, const Seen& whole)
{
    return startsWith(whole.output, stopped.output) && stopped.peaks.size() <= whole.peaks.size() &&
           std::equal(stopped.peaks.begin(), stopped.peaks.end(), whole.peaks.begin()) &&
           stopped.warnings.size() <= whole.warnings.size() &&
           std::equal(stopped.warnings.begin(), stopped.warnings.end(), whole.warnings.begin()) &&
           stopped.findings == whole.findings;
}

Seen viaFile(const std::string& file, const Choices& c)
{
    const std::string& in = *c.input;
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
    Choices c{unitChosenBy(data[0] & 3), 0.0, (data[0] & 4) != 0, -1, &inputNames[data[0] >> 4 & 3]};
    if (std::string(specgate_unit_name(c.unit)) == "unknown")  // as the bindings name the units
        std::abort();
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

    const Seen whole = viaStream(file, c, nullptr, Reading::whole);
    if (viaStream(file, c, schedule, Reading::pieces) != whole || viaStream(file, c, schedule, Reading::asAsked) != whole)
        std::abort();
    const auto event = static_cast<Stop::Event>(data[0] >> 6);
    const Stop stop{event, event == Stop::header ? 0u : schedule[0] % 4u, (schedule[0] & 0x10) != 0};
    if (stop.event != Stop::none) {
        const Seen stopped = viaStream(file, c, schedule, Reading::pieces, stop);
        // The event comes where the whole run has it: the header once 44
        // bytes are in, output 0 the header's bytes and output k block
        // k - 1's, each block's peak after its bytes.
        const std::size_t blocks = whole.peaks.size();
        const bool comes = whole.status != SPECGATE_SHORT_HEADER &&
                           (stop.event == Stop::header || (stop.event == Stop::output && stop.occurrence <= blocks) ||
                            (stop.event == Stop::block && stop.occurrence < blocks));
        if (!comes) {
            if (stopped != whole)
                std::abort();
            return 0;
        }
        const std::size_t blocksOut = stop.event == Stop::header   ? 0
                                      : stop.event == Stop::output ? stop.occurrence
                                                                   : stop.occurrence + 1;
        const std::size_t peaksTold = stop.event == Stop::block ? blocksOut : blocksOut - (blocksOut > 0 ? 1 : 0);
        const std::size_t bytesOut =
            stop.event == Stop::header ? 0 : std::min(whole.output.size(), 44 + 2 * SPECGATE_BLOCK_SIZE * blocksOut);
        if (stopped.status != stop.status() || !beginsTheWholeRun(stopped, whole) ||
            stopped.output.size() != bytesOut || stopped.peaks.size() != peaksTold ||
            (blocksOut == 0 && !stopped.warnings.empty()))
            std::abort();
    }
    Seen fromFile = viaFile(file, c);
    Seen comparable = whole;
    comparable.findings.clear();  // the file call tells its findings by its warnings alone
    if (c.inputBytes < 0)
        comparable.warnings = fromFile.warnings;  // a file's, which a pipe's differ from
    if (fromFile != comparable)
        std::abort();
    return 0;
}
