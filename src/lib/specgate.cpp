// The library's C interface: the one place where the failures thrown inside
// become status codes and messages.
#include "specgate.h"

#include "errors.h"
#include "arithmetic/gate.h"
#include "files/gatefile.h"
#include "version_1_1.h"
#include "files/littleendian.h"
#include "growable.h"
#include "stream/wavstream.h"
#include "warnings/headercheck.h"
#include "warnings/terminaltext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace specgate_internal {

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
        last.shown = {SPECGATE_OUT_OF_MEMORY, 0, SPECGATE_NO_FILE, "", statusText(SPECGATE_OUT_OF_MEMORY)};
        return SPECGATE_OUT_OF_MEMORY;
    }
}

// A failure that concerns no file, with its detail.
specgate_status failWith(specgate_status status, const char* detail) noexcept
{
    try {
        return fail(Failure{status, "", SPECGATE_NO_FILE, 0, detail});
    } catch (...) {
        return fail(Failure{SPECGATE_OUT_OF_MEMORY});
    }
}

specgate_status failInternally(const char* what) noexcept
{
    return failWith(SPECGATE_INTERNAL_ERROR, what);
}

// What was invalid, such as "gate is NULL".
specgate_status failInvalid(const char* what) noexcept
{
    return failWith(SPECGATE_INVALID_ARGUMENT, what);
}

// An exception that the caller's code (an event callback) let out, caught
// where that code returned to the library and carried to the boundary
// inside this type of ours. The caller's exception may be of any type,
// one named as the library's own too (exception types match by name), so
// no handler of the library ever sees it bare.
struct CallersException {
    std::exception_ptr thrown;
};

// Runs the caller's code.
template <typename Call>
auto callersCode(Call call) -> decltype(call())
{
    try {
        return call();
    } catch (...) {
        throw CallersException{std::current_exception()};
    }
}

// The exception that the calling handler is handling, as a status: only
// the standard library's types are told apart. Called from within a catch.
specgate_status failByStandardType() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return fail(Failure{SPECGATE_OUT_OF_MEMORY});
    } catch (const std::exception& error) {
        return failInternally(error.what());
    } catch (...) {
        return failInternally("an exception of unknown type");
    }
}

// The caller's exception as a status, by the standard library's types
// alone: never taken for one of the library's own.
specgate_status failByCallersException(const std::exception_ptr& thrown) noexcept
{
    try {
        std::rethrow_exception(thrown);
    } catch (...) {
        return failByStandardType();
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
    } catch (const CallersException& callers) {
        return failByCallersException(callers.thrown);
    } catch (const Failure& failure) {
        return fail(failure);
    } catch (...) {
        return failByStandardType();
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
// The WAV stream's, whose first layouts are version 1.3's.
constexpr std::size_t firstWavOptionsSize =
    offsetof(specgate_wav_options, events) + sizeof(specgate_wav_options::events);
constexpr std::size_t firstWavEventsSize =
    offsetof(specgate_wav_events, warning) + sizeof(specgate_wav_events::warning);

static_assert(SPECGATE_BLOCK_SIZE == fileBlockSize, "the streaming gate's blocks are those of a file");

// The header event's answer: version 1.1's could not ask to stop.
template <typename Event>
bool headerStops(Event header, void* context, const unsigned char* bytes, long long samplesInFile)
{
    if constexpr (std::is_void_v<std::invoke_result_t<Event, void*, const unsigned char*, long long>>) {
        header(context, bytes, samplesInFile);
        return false;
    } else {
        return header(context, bytes, samplesInFile) != 0;
    }
}

// The caller's options as the file gate's: the unit chosen (and refused
// where this machine lacks it) before any file is opened. The callbacks,
// of either layout's events, are given the caller's context; events
// outlives the run.
template <typename Events>
FileRunOptions runOptions(double redparam, specgate_unit unit, int guardedDescriptor, bool countClipped,
                          const Events* events)
{
    FileRunOptions options;
    options.redparam = redparam;
    options.unit = vectorUnitFor(unit);
    options.guardedDescriptor = guardedDescriptor;
    options.clipping = countClipped ? Clipping::counted : Clipping::ignored;
    if (events == nullptr)
        return options;
    if (events->header != nullptr) {
        options.events.header = [events](const std::array<unsigned char, wav::headerSize>& header,
                                         std::optional<std::int64_t> samplesInFile) {
            return callersCode([&] {
                return headerStops(events->header, events->context, header.data(), samplesInFile.value_or(-1));
            });
        };
    }
    if (events->block != nullptr)
        options.events.block = [events](double peak) {
            return callersCode([&] { return events->block(events->context, peak) != 0; });
        };
    if (events->interrupted != nullptr)
        options.events.interrupted = [events] {
            return callersCode([&] { return events->interrupted(events->context) != 0; });
        };
    // Version 1.1's events have no warning.
    if constexpr (requires { events->warning; }) {
        if (events->warning != nullptr)
            options.events.warning = [events](const std::string& text) {
                callersCode([&] { events->warning(events->context, text.c_str()); });
            };
    }
    return options;
}

specgate_file_report publicReport(const FileRunReport& done)
{
    return {sizeof(specgate_file_report), done.blocks, done.declared, done.missing, done.clipped};
}

// Version 1.1's options began with redparam, a double, and the unit; every
// later layout begins with its size. The first bytes are read both ways:
// as 1.1's, taken where redparam is a normal number and the unit one of
// 1.1's four, and as a later layout's, taken where the size lies between
// the first sized layout's and largestGrowableSize. The later layout's
// redparam plays no part, so that every value of it stays the caller's to
// choose. On 64-bit targets the two readings never both hold: a size's 8
// bytes read as a double make a subnormal number. On 32-bit ones the size
// is only the low half of 1.1's redparam, and the high half of the later
// redparam lies where 1.1's unit does, so both hold for a later redparam
// whose high half is 0 to 3 (below 8.5e-314) and whose low half makes
// 1.1's redparam normal, as for a 1.1 redparam whose low half is a size.
// Options that both readings take, and those that neither does, are
// refused (Failure INVALID_ARGUMENT) with what each reading found: never
// run as the other layout.
enum class OptionsLayout { version1_1, sized };

OptionsLayout optionsLayout(const specgate_file_options& options)
{
    version_1_1::FileOptions first;
    static_assert(sizeof first <= firstOptionsSize, "every later layout is at least as large");
    std::memcpy(&first, &options, sizeof first);
    double laterRedparam;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&options);
    std::memcpy(&laterRedparam, bytes + offsetof(specgate_file_options, redparam), sizeof laterRedparam);
    const std::size_t size = options.size;
    const bool asVersion1_1 =
        std::isnormal(first.redparam) && first.unit >= SPECGATE_UNIT_BEST && first.unit <= SPECGATE_UNIT_AVX2;
    const bool asSized = size >= firstOptionsSize && size <= largestGrowableSize;
    if (asVersion1_1 != asSized)
        return asVersion1_1 ? OptionsLayout::version1_1 : OptionsLayout::sized;
    const std::string sizeText = "size " + unsignedDecimal(size);
    std::string detail;
    if (asVersion1_1) {
        detail = "specgate_file_options can be version 1.1's, with redparam " + shortestDecimal(first.redparam) +
                 " and unit " + specgate_unit_name(static_cast<specgate_unit>(first.unit)) +
                 ", or a later version's, with " + sizeText + " and redparam " + shortestDecimal(laterRedparam) +
                 ", and the library cannot tell which";
    } else {
        detail = "specgate_file_options read as version 1.1's has " +
                 (std::isnormal(first.redparam) ? "unit " + decimal(first.unit) + ", not one of 1.1's"
                                                : "redparam " + shortestDecimal(first.redparam) +
                                                      ", not a normal number") +
                 ", and read as a later version's has " + sizeText +
                 (size < firstOptionsSize ? ", less than " + unsignedDecimal(firstOptionsSize)
                                          : ", more than " + unsignedDecimal(largestGrowableSize));
    }
    throw Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0, detail};
}

// A whole-file run from a program built against version 1.1: its options,
// events and report, none of which has a size.
void gateFileOfVersion1_1(const char* input, const char* output, const version_1_1::FileOptions& options,
                          version_1_1::FileReport* report)
{
    const FileRunReport done =
        gateFile(input, output,
                 runOptions(options.redparam, static_cast<specgate_unit>(options.unit), options.peakOutput,
                            options.countClipped != 0, options.events));
    if (report != nullptr)
        *report = {done.blocks, done.declared, done.missing, done.clipped};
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

constexpr const char* textIsNull = "text is NULL, and capacity is not 0";

// Throws Failure INVALID_ARGUMENT for findings that are NULL or smaller
// than their first layout.
void checkFindings(const specgate_header_findings* findings)
{
    if (findings == nullptr)
        throw Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0, "findings is NULL"};
    checkGrowable(*findings, findingsFirstSize, "specgate_header_findings");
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
            if (e.header != nullptr && callersCode([&] { return e.header(e.context, header.data(), &findings); }) != 0)
                return true;
            return e.output != nullptr &&
                   callersCode([&] { return e.output(e.context, header.data(), header.size()); }) != 0;
        };
    }
    if (e.output != nullptr || e.block != nullptr) {
        events.block = [e, &bytes](const std::int16_t* gated, std::int16_t count, double peak) {
            if (e.output != nullptr) {
                const std::size_t size = 2 * static_cast<std::size_t>(count);
                encodeSamples(gated, size / 2, bytes.data());
                if (callersCode([&] { return e.output(e.context, bytes.data(), size); }) != 0)
                    return true;
            }
            return e.block != nullptr && callersCode([&] { return e.block(e.context, peak); }) != 0;
        };
    }
    if (e.warning != nullptr)
        events.warning = [e](const std::string& text) { callersCode([&] { e.warning(e.context, text.c_str()); }); };
    return events;
}

}  // namespace

}  // namespace specgate_internal

// The C interface, global as specgate.h declares it, over the internals.
using namespace specgate_internal;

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

int specgate_version_number(void)
{
    return SPECGATE_VERSION_NUMBER;
}

specgate_status specgate_gate_file(const char* input, const char* output, const specgate_file_options* options,
                                   specgate_file_report* report)
{
    if (input == nullptr)
        return failInvalid("input is NULL");
    if (output == nullptr)
        return failInvalid("output is NULL");
    return guarded([&] {
        if (options != nullptr && optionsLayout(*options) == OptionsLayout::version1_1) {
            gateFileOfVersion1_1(input, output, *reinterpret_cast<const version_1_1::FileOptions*>(options),
                                 reinterpret_cast<version_1_1::FileReport*>(report));
            return;
        }
        specgate_file_options known;
        specgate_file_options_init(&known);
        if (options != nullptr)
            known = readGrowable(*options, firstOptionsSize, "specgate_file_options");
        specgate_file_events events;
        if (known.events != nullptr)
            events = readGrowable(*known.events, firstEventsSize, "specgate_file_events");
        if (report != nullptr)
            checkGrowable(*report, firstReportSize, "specgate_file_report");
        const FileRunReport done =
            gateFile(input, output,
                     runOptions(known.redparam, known.unit, known.guarded_fd, known.count_clipped != 0,
                                known.events != nullptr ? &events : nullptr));
        if (report != nullptr)
            writeGrowable(*report, publicReport(done));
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
    if (gate == nullptr)
        return failInvalid("gate is NULL");
    if (count > 0 && samples == nullptr)
        return failInvalid("samples is NULL");
    if (gate->pendingCount + count >= SPECGATE_BLOCK_SIZE && (gated == nullptr || peaks == nullptr))
        return failInvalid("gated or peaks is NULL, and a block completes");
    return guarded([&] {
        const std::size_t done = gate->push(samples, count, gated, peaks);
        if (blocks != nullptr)
            *blocks = done;
    });
}

specgate_status specgate_gate_finish(specgate_gate* gate, int16_t* gated, double* peaks, size_t* blocks)
{
    if (gate == nullptr)
        return failInvalid("gate is NULL");
    if (gate->pendingCount > 0 && (gated == nullptr || peaks == nullptr))
        return failInvalid("gated or peaks is NULL, and samples are pending");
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
    if (header == nullptr)
        return failInvalid("header is NULL");
    return guarded([&] {
        checkFindings(findings);
        writeGrowable(*findings, checkHeader(header, samples_in_file));
    });
}

specgate_status specgate_header_warning(const specgate_header_findings* findings, const char* input, size_t index,
                                        char* text, size_t capacity, size_t* length)
{
    if (input == nullptr)
        return failInvalid("input is NULL");
    if (text == nullptr && capacity > 0)
        return failInvalid(textIsNull);
    return guarded([&] {
        checkFindings(findings);
        const std::vector<std::string> said = headerWarnings(knownPart(*findings), input);
        giveText(index < said.size() ? said[index] : std::string(), text, capacity, length);
    });
}

specgate_status specgate_report_warning(const specgate_file_report* report, const specgate_header_findings* findings,
                                        const char* input, size_t index, char* text, size_t capacity, size_t* length)
{
    if (report == nullptr)
        return failInvalid("report is NULL");
    if (input == nullptr)
        return failInvalid("input is NULL");
    if (text == nullptr && capacity > 0)
        return failInvalid(textIsNull);
    return guarded([&] {
        if (findings != nullptr)
            checkFindings(findings);
        const specgate_header_findings known = findings != nullptr ? knownPart(*findings) : specgate_header_findings{};
        const std::vector<std::string> said = reportWarnings(*report, findings != nullptr ? &known : nullptr, input);
        giveText(index < said.size() ? said[index] : std::string(), text, capacity, length);
    });
}

specgate_status specgate_printable(const char* text, size_t text_length, char* shown, size_t capacity,
                                   size_t* length)
{
    if (text == nullptr && text_length > 0)
        return failInvalid("text is NULL, and text_length is not 0");
    if (shown == nullptr && capacity > 0)
        return failInvalid("shown is NULL, and capacity is not 0");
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

specgate_status specgate_wav_stream_finish_part(specgate_wav_stream* stream, size_t bytes,
                                                specgate_file_report* report, int* done)
{
    if (stream == nullptr || done == nullptr)
        return fail(Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0,
                            stream == nullptr ? "stream is NULL" : "done is NULL"});
    *done = 0;
    return guarded([&] {
        if (report != nullptr)
            checkGrowable(*report, firstReportSize, "specgate_file_report");
        const std::optional<FileRunReport> finished =
            stream->stream.finishPart(static_cast<std::int64_t>(bytes / stream->bytes.size()));
        if (!finished)
            return;
        *done = 1;
        if (report != nullptr)
            writeGrowable(*report, publicReport(*finished));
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
