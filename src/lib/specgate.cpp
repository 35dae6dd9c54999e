// The library's C interface: the one place where the failures thrown inside
// become status codes and messages.
#include "specgate.h"

#include "errors.h"
#include "arithmetic/gate.h"
#include "files/gatefile.h"
#include "growable.h"
#include "files/littleendian.h"
#include "stream/wavstream.h"
#include "warnings/headercheck.h"
#include "warnings/terminaltext.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace specgate {

namespace {

struct LastFailure {
    Failure failure{SPECGATE_OK};
    std::string text;
    specgate_failure shown{SPECGATE_OK, 0, SPECGATE_NO_FILE, "", ""};
};

thread_local LastFailure last;

// Keeps the failure for specgate_last_failure. Out of memory for its
// message, it keeps that instead: it never throws.
specgate_status fail(const Failure& failure) noexcept
{
    try {
        last.failure = failure;
        last.text = message(failure);
        last.shown = {failure.status, failure.systemError, failure.role, last.failure.file.c_str(),
                      last.text.c_str()};
        return failure.status;
    } catch (...) {
        last.shown = {SPECGATE_OUT_OF_MEMORY, 0, SPECGATE_NO_FILE, "", "out of memory"};
        return SPECGATE_OUT_OF_MEMORY;
    }
}

specgate_status failInternally(const char* what) noexcept
{
    try {
        return fail(Failure{SPECGATE_INTERNAL_ERROR, "", SPECGATE_NO_FILE, 0, what});
    } catch (...) {
        return fail(Failure{SPECGATE_OUT_OF_MEMORY});
    }
}

// Every entry point that does work runs it here, so that no exception
// crosses the interface, whatever its type.
template <typename Work>
specgate_status guarded(Work work) noexcept
{
    try {
        work();
        return SPECGATE_OK;
    } catch (const Failure& failure) {
        return fail(failure);
    } catch (const std::bad_alloc&) {
        return fail(Failure{SPECGATE_OUT_OF_MEMORY});
    } catch (const std::exception& error) {
        return failInternally(error.what());
    } catch (...) {
        return failInternally("an exception of unknown type");
    }
}

// The vector unit that a unit of the interface names. Throws Failure
// INVALID_ARGUMENT for one this machine lacks.
VectorUnit vectorUnitFor(specgate_unit unit)
{
    const VectorUnit chosen = unit == SPECGATE_UNIT_PORTABLE ? VectorUnit::portable
                              : unit == SPECGATE_UNIT_SSE2   ? VectorUnit::sse2
                              : unit == SPECGATE_UNIT_AVX2   ? VectorUnit::avx2
                                                             : bestVectorUnit();
    if (unit < SPECGATE_UNIT_BEST || unit > SPECGATE_UNIT_AVX2)
        throw Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0,
                      "unknown vector unit: " + decimal(unit)};
    if (!isAvailable(chosen))
        throw Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0,
                      std::string("vector unit not available on this machine: ") + vectorUnitName(chosen)};
    return chosen;
}

specgate_unit publicUnit(VectorUnit unit)
{
    switch (unit) {
    case VectorUnit::portable:
    // The portable loops on WebAssembly's vectors, with its own conversions:
    // the interface names no unit of its own for them.
    case VectorUnit::wasmSimd128:
        break;
    case VectorUnit::sse2:
        return SPECGATE_UNIT_SSE2;
    case VectorUnit::avx2:
        return SPECGATE_UNIT_AVX2;
    }
    return SPECGATE_UNIT_PORTABLE;
}

// Where version 1.2's layout of each growing struct ended, the first with
// a size: the least size a caller may give, which no later field moves.
constexpr std::size_t firstOptionsSize = offsetof(specgate_file_options, events) + sizeof(specgate_file_options::events);
constexpr std::size_t firstEventsSize =
    offsetof(specgate_file_events, interrupted) + sizeof(specgate_file_events::interrupted);
constexpr std::size_t firstReportSize = offsetof(specgate_file_report, clipped) + sizeof(specgate_file_report::clipped);

static_assert(SPECGATE_BLOCK_SIZE == fileBlockSize, "the streaming gate's blocks are those of a file");

// The caller's options, read within their size, as the file gate's: the
// unit chosen (and refused where this machine lacks it) before any file is
// opened. The callbacks are given the caller's context; events, read within
// its size too, outlives the run.
FileRunOptions runOptions(const specgate_file_options& given, const specgate_file_events* events)
{
    FileRunOptions options;
    options.redparam = given.redparam;
    options.unit = vectorUnitFor(given.unit);
    options.guardedDescriptor = given.guarded_fd;
    options.clipping = given.count_clipped != 0 ? Clipping::counted : Clipping::ignored;
    if (events == nullptr)
        return options;
    if (events->header != nullptr) {
        options.events.header = [events](const std::array<char, wav::headerSize>& header,
                                         std::optional<std::int64_t> samplesInFile) {
            unsigned char bytes[wav::headerSize];
            std::copy(header.begin(), header.end(), bytes);
            return events->header(events->context, bytes, samplesInFile.value_or(-1)) != 0;
        };
    }
    if (events->block != nullptr)
        options.events.block = [events](double peak) { return events->block(events->context, peak) != 0; };
    if (events->interrupted != nullptr)
        options.events.interrupted = [events] { return events->interrupted(events->context) != 0; };
    return options;
}

specgate_file_report publicReport(const FileRunReport& done)
{
    return {sizeof(specgate_file_report), done.blocks, done.declared, done.missing, done.clipped};
}

// The warnings' calls: their findings within the caller's size, their texts
// by the snprintf convention.
// The end of the last member that the first version of the findings has:
// a caller's size is never below it. Members appended later are read and
// written only when they lie within the caller's size.
constexpr std::size_t findingsFirstSize =
    offsetof(specgate_header_findings, samples_in_file) + sizeof(specgate_header_findings::samples_in_file);

// snprintf's convention: as much as fits, always ended by a NUL, and the
// whole length.
void giveText(const std::string& text, char* to, std::size_t capacity, std::size_t* length)
{
    if (capacity > 0) {
        const std::size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(to, text.data(), n);
        to[n] = '\0';
    }
    if (length != nullptr)
        *length = text.size();
}

bool textArgumentsValid(const char* text, std::size_t capacity)
{
    return text != nullptr || capacity == 0;
}

bool findingsValid(const specgate_header_findings* findings)
{
    return findings != nullptr && findings->size >= findingsFirstSize;
}


// Where version 1.3's layouts, the first, end.
constexpr std::size_t firstWavOptionsSize =
    offsetof(specgate_wav_options, events) + sizeof(specgate_wav_options::events);
constexpr std::size_t firstWavEventsSize =
    offsetof(specgate_wav_events, warning) + sizeof(specgate_wav_events::warning);

// Sets the caller's struct, of the caller's size, to `defaults` as far as
// this library's layout goes and to zero beyond it (every later field's
// default); one smaller than the first layout is left for the refusal.
template <typename Struct>
void initGrowable(Struct* given, std::size_t size, const Struct& defaults, std::size_t firstSize)
{
    if (given == nullptr || size < firstSize)
        return;
    auto* bytes = reinterpret_cast<unsigned char*>(given);
    std::memcpy(bytes, &defaults, std::min(size, sizeof defaults));
    if (size > sizeof defaults)
        std::memset(bytes + sizeof defaults, 0, size - sizeof defaults);
    given->size = size;
}

// A caller's callback, with whatever it lets out, of any type, ended here:
// its type may be one of ours by name, and is none of our business.
template <typename Call>
auto callBack(Call call) -> decltype(call())
{
    try {
        return call();
    } catch (...) {
    }
    throw Failure{SPECGATE_INTERNAL_ERROR, "", SPECGATE_NO_FILE, 0, "an event callback let out an exception"};
}

// The events of the interface as the stream's: each block's samples become
// the output's little-endian bytes, then its peak.
WAVStreamEvents streamEvents(const specgate_wav_events& given, std::vector<unsigned char>& bytes)
{
    WAVStreamEvents events;
    const specgate_wav_events e = given;
    if (e.header != nullptr || e.output != nullptr) {
        events.header = [e](const std::array<unsigned char, wav::headerSize>& header,
                            const specgate_header_findings& findings) {
            if (e.header != nullptr && callBack([&] { return e.header(e.context, header.data(), &findings); }) != 0)
                return true;
            return e.output != nullptr && callBack([&] { return e.output(e.context, header.data(), header.size()); }) != 0;
        };
    }
    if (e.output != nullptr || e.block != nullptr) {
        events.block = [e, &bytes](const std::int16_t* gated, std::int16_t count, double peak) {
            if (e.output != nullptr) {
                for (std::int16_t i = 0; i < count; ++i)
                    putLittleEndian16(&bytes[2 * static_cast<std::size_t>(i)], static_cast<std::uint16_t>(gated[i]));
                if (callBack([&] { return e.output(e.context, bytes.data(), 2 * static_cast<std::size_t>(count)); }) != 0)
                    return true;
            }
            return e.block != nullptr && callBack([&] { return e.block(e.context, peak); }) != 0;
        };
    }
    if (e.warning != nullptr)
        events.warning = [e](const std::string& text) { callBack([&] { e.warning(e.context, text.c_str()); }); };
    return events;
}


// The file events' warnings: the header's after the caller's header event,
// the end's once the run is done, worded as the WAV stream words them.
class FileWarnings {
public:
    FileWarnings(const specgate_file_events* events, const char* input)
        : warning(events != nullptr ? events->warning : nullptr),
          context(events != nullptr ? events->context : nullptr),
          input(input)
    {
    }

    // Follows the run's header event with the header's warnings.
    void followHeader(FileRunEvents& run)
    {
        if (warning == nullptr)
            return;
        run.header = [this, callers = run.header](const std::array<char, wav::headerSize>& header,
                                                  std::optional<std::int64_t> samplesInFile) {
            if (callers && callers(header, samplesInFile))
                return true;
            unsigned char bytes[wav::headerSize];
            std::copy(header.begin(), header.end(), bytes);
            findings = checkHeader(bytes, samplesInFile.value_or(-1));
            say(headerWarnings(*findings, input));
            return false;
        };
    }

    void atEnd(const specgate_file_report& report)
    {
        if (warning != nullptr)
            say(reportWarnings(report, findings ? &*findings : nullptr, input));
    }

private:
    void say(const std::vector<std::string>& texts) const
    {
        for (const std::string& text : texts)
            callBack([&] { warning(context, text.c_str()); });
    }

    void (*warning)(void*, const char*);
    void* context;
    std::string input;
    std::optional<specgate_header_findings> findings;
};
}  // namespace

}  // namespace specgate

// The C interface, global as specgate.h declares it, over the internals.
using namespace specgate;

// A stream of samples cut into blocks: the samples of a block not yet
// complete wait in `pending`, then zeros for the last, short block.
struct specgate_gate {
    static constexpr std::int16_t blockSize = fileBlockSize;

    specgate_gate(double redparam, VectorUnit unit) : gate(blockSize, redparam, unit), unit(unit) {}

    // The first block that the pending samples began, then whole blocks
    // straight from the caller's samples, without a copy.
    std::size_t push(const std::int16_t* samples, std::size_t count, std::int16_t* gated, double* peaks)
    {
        std::size_t done = 0;
        if (pendingCount > 0 && pendingCount + count >= blockSize) {
            const std::size_t taken = blockSize - pendingCount;
            std::copy(samples, samples + taken, pending.begin() + pendingCount);
            samples += taken;
            count -= taken;
            pendingCount = 0;
            peaks[done++] = gate.processBlock(pending.data(), blockSize, gated).peak;
        }
        for (; count >= blockSize; samples += blockSize, count -= blockSize, ++done)
            peaks[done] = gate.processBlock(samples, blockSize, gated + blockSize * done).peak;
        std::copy(samples, samples + count, pending.begin() + pendingCount);
        pendingCount += count;
        return done;
    }

    std::size_t finish(std::int16_t* gated, double* peaks)
    {
        const auto validSamples = static_cast<std::int16_t>(pendingCount);  // less than a block
        if (validSamples == 0)
            return 0;
        // The transform sees the block padded with zeros; processBlock
        // writes a whole block, of which the caller has room for the valid
        // samples.
        std::fill(pending.begin() + validSamples, pending.end(), 0);
        std::array<std::int16_t, blockSize> out;
        peaks[0] = gate.processBlock(pending.data(), validSamples, out.data()).peak;
        std::copy(out.begin(), out.begin() + validSamples, gated);
        pendingCount = 0;
        return 1;
    }

    BlockGate gate;
    VectorUnit unit;
    std::array<std::int16_t, blockSize> pending{};
    std::size_t pendingCount = 0;
};

const specgate_failure* specgate_last_failure(void)
{
    return &last.shown;
}

const char* specgate_status_string(specgate_status status)
{
    return statusText(status);
}

const char* specgate_version(void)
{
    return SPECGATE_VERSION;
}

specgate_status specgate_gate_file(const char* input, const char* output, const specgate_file_options* options,
                                   specgate_file_report* report)
{
    if (input == nullptr || output == nullptr || options == nullptr)
        return fail(Failure{SPECGATE_INVALID_ARGUMENT});
    return guarded([&] {
        const specgate_file_options known = readGrowable(*options, firstOptionsSize, "specgate_file_options");
        specgate_file_events events;
        if (known.events != nullptr)
            events = readGrowable(*known.events, firstEventsSize, "specgate_file_events");
        if (report != nullptr)
            checkGrowable(*report, firstReportSize, "specgate_file_report");
        const specgate_file_events* given = known.events != nullptr ? &events : nullptr;
        FileRunOptions run = runOptions(known, given);
        FileWarnings warnings(given, input);
        warnings.followHeader(run.events);
        const FileRunReport done = gateFile(input, output, run);
        if (report != nullptr)
            writeGrowable(*report, publicReport(done));
        warnings.atEnd(publicReport(done));
    });
}

int specgate_unit_available(specgate_unit unit)
{
    // A question, not a failure: the last failure stays as it was.
    try {
        vectorUnitFor(unit);
        return 1;
    } catch (...) {
        return 0;
    }
}

const char* specgate_unit_name(specgate_unit unit)
{
    if (unit == SPECGATE_UNIT_BEST)
        return "best";
    for (const VectorUnit vectorUnit : allVectorUnits) {
        if (publicUnit(vectorUnit) == unit)
            return vectorUnitName(vectorUnit);
    }
    return "unknown";
}

specgate_unit specgate_best_unit(void)
{
    return publicUnit(bestVectorUnit());
}

specgate_gate* specgate_gate_new(double redparam, specgate_unit unit)
{
    specgate_gate* gate = nullptr;
    guarded([&] { gate = new specgate_gate(redparam, vectorUnitFor(unit)); });
    return gate;
}

void specgate_gate_free(specgate_gate* gate)
{
    delete gate;
}

specgate_unit specgate_gate_unit(const specgate_gate* gate)
{
    return gate != nullptr ? publicUnit(gate->unit) : SPECGATE_UNIT_BEST;
}

size_t specgate_gate_pending(const specgate_gate* gate)
{
    return gate != nullptr ? gate->pendingCount : 0;
}

size_t specgate_gate_pending_samples(const specgate_gate* gate, int16_t* samples)
{
    if (gate == nullptr || samples == nullptr)
        return 0;
    std::copy(gate->pending.begin(), gate->pending.begin() + static_cast<std::ptrdiff_t>(gate->pendingCount), samples);
    return gate->pendingCount;
}

specgate_status specgate_gate_push(specgate_gate* gate, const int16_t* samples, size_t count, int16_t* gated,
                                   double* peaks, size_t* blocks)
{
    if (gate == nullptr || (count > 0 && samples == nullptr) ||
        (gate->pendingCount + count >= SPECGATE_BLOCK_SIZE && (gated == nullptr || peaks == nullptr)))
        return fail(Failure{SPECGATE_INVALID_ARGUMENT});
    return guarded([&] {
        const std::size_t done = gate->push(samples, count, gated, peaks);
        if (blocks != nullptr)
            *blocks = done;
    });
}

specgate_status specgate_gate_finish(specgate_gate* gate, int16_t* gated, double* peaks, size_t* blocks)
{
    if (gate == nullptr || (gate->pendingCount > 0 && (gated == nullptr || peaks == nullptr)))
        return fail(Failure{SPECGATE_INVALID_ARGUMENT});
    return guarded([&] {
        const std::size_t done = gate->finish(gated, peaks);
        if (blocks != nullptr)
            *blocks = done;
    });
}

// ---- The warnings: the header's findings as data, and their words ----

specgate_status specgate_check_header(const unsigned char header[44], long long samples_in_file,
                                      specgate_header_findings* findings)
{
    if (header == nullptr || !findingsValid(findings))
        return fail(Failure{SPECGATE_INVALID_ARGUMENT});
    writeGrowable(*findings, checkHeader(header, samples_in_file));
    return SPECGATE_OK;
}

specgate_status specgate_header_warning(const specgate_header_findings* findings, const char* input, size_t index,
                                        char* text, size_t capacity, size_t* length)
{
    if (!findingsValid(findings) || input == nullptr || !textArgumentsValid(text, capacity))
        return fail(Failure{SPECGATE_INVALID_ARGUMENT});
    return guarded([&] {
        const std::vector<std::string> said = headerWarnings(knownPart(*findings), input);
        giveText(index < said.size() ? said[index] : std::string(), text, capacity, length);
    });
}

specgate_status specgate_report_warning(const specgate_file_report* report, const specgate_header_findings* findings,
                                        const char* input, size_t index, char* text, size_t capacity, size_t* length)
{
    if (report == nullptr || (findings != nullptr && !findingsValid(findings)) || input == nullptr ||
        !textArgumentsValid(text, capacity))
        return fail(Failure{SPECGATE_INVALID_ARGUMENT});
    return guarded([&] {
        const specgate_header_findings known = findings != nullptr ? knownPart(*findings) : specgate_header_findings{};
        const std::vector<std::string> said = reportWarnings(*report, findings != nullptr ? &known : nullptr, input);
        giveText(index < said.size() ? said[index] : std::string(), text, capacity, length);
    });
}

specgate_status specgate_printable(const char* text, size_t text_length, char* shown, size_t capacity,
                                   size_t* length)
{
    if ((text == nullptr && text_length > 0) || !textArgumentsValid(shown, capacity))
        return fail(Failure{SPECGATE_INVALID_ARGUMENT});
    return guarded([&] { giveText(terminalText(std::string_view(text, text_length)), shown, capacity, length); });
}

const char* specgate_status_name(specgate_status status)
{
    const StatusFacts* facts = factsOf(status);
    return facts != nullptr ? facts->name : "UNKNOWN";
}

// ---- WAV files in any pieces ----

// A WAVStream with the interface's events; the bytes of a block on their
// way to the output event.
struct specgate_wav_stream {
    specgate_wav_stream(const specgate_wav_options& options, const specgate_wav_events& events)
        : bytes(2 * static_cast<std::size_t>(fileBlockSize)),
          stream(options.redparam, vectorUnitFor(options.unit),
                 options.count_clipped != 0 ? Clipping::counted : Clipping::ignored,
                 options.input != nullptr ? options.input : "",
                 options.input_bytes >= 0 ? std::optional<std::int64_t>(options.input_bytes) : std::nullopt,
                 streamEvents(events, bytes))
    {
    }

    std::vector<unsigned char> bytes;
    WAVStream stream;
};

void specgate_wav_options_init(specgate_wav_options* options, size_t size)
{
    specgate_wav_options defaults{};
    defaults.size = sizeof defaults;
    defaults.redparam = 1.0;
    defaults.unit = SPECGATE_UNIT_BEST;
    defaults.input_bytes = -1;
    initGrowable(options, size, defaults, firstWavOptionsSize);
}

void specgate_wav_events_init(specgate_wav_events* events, size_t size)
{
    specgate_wav_events defaults{};
    defaults.size = sizeof defaults;
    initGrowable(events, size, defaults, firstWavEventsSize);
}

specgate_status specgate_wav_stream_new(const specgate_wav_options* options, specgate_wav_stream** stream)
{
    if (stream == nullptr)
        return fail(Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0, "stream is NULL"});
    *stream = nullptr;
    if (options == nullptr)
        return fail(Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0, "options is NULL"});
    return guarded([&] {
        const specgate_wav_options known = readGrowable(*options, firstWavOptionsSize, "specgate_wav_options");
        specgate_wav_events events{};
        if (known.events != nullptr)
            events = readGrowable(*known.events, firstWavEventsSize, "specgate_wav_events");
        *stream = new specgate_wav_stream(known, events);
    });
}

void specgate_wav_stream_free(specgate_wav_stream* stream)
{
    delete stream;
}

specgate_status specgate_wav_stream_push(specgate_wav_stream* stream, const void* bytes, size_t count)
{
    if (stream == nullptr || (bytes == nullptr && count > 0))
        return fail(Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0,
                            stream == nullptr ? "stream is NULL" : "bytes is NULL"});
    return guarded([&] { stream->stream.push(static_cast<const unsigned char*>(bytes), count); });
}

specgate_status specgate_wav_stream_finish(specgate_wav_stream* stream, specgate_file_report* report)
{
    if (stream == nullptr)
        return fail(Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0, "stream is NULL"});
    return guarded([&] {
        if (report != nullptr)
            checkGrowable(*report, firstReportSize, "specgate_file_report");
        const FileRunReport done = stream->stream.finish();
        if (report != nullptr)
            writeGrowable(*report, publicReport(done));
    });
}

long long specgate_wav_stream_output_bytes(const specgate_wav_stream* stream)
{
    if (stream == nullptr)
        return -1;
    return stream->stream.outputBytes().value_or(-1);
}

long long specgate_wav_stream_bytes_wanted(const specgate_wav_stream* stream)
{
    return stream != nullptr ? stream->stream.bytesWanted() : 0;
}
