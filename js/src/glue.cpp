// What the JavaScript package calls beside the library's own interface
// (specgate.h): the WAV stream with its events gathered for JavaScript, and
// the peak lines in the program's form.
#include "specgate.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <vector>

// Hands JavaScript the output bytes and peaks that a stream gathered
// (api.js, received()): called when they reach flushBytes and at the end of
// every call, so that the wasm memory never holds more than that of an
// output of any length. Non-zero where the receiver there threw: it never
// lets a JavaScript exception into these frames, whose catch (...) would
// take it and could not carry it.
EM_JS(int, specgate_js_received, (const void* stream, const unsigned char* bytes, size_t count,
                                  const double* peaks, size_t peakCount),
      { return Module["specgateReceived"](stream, bytes, count, peaks, peakCount); });

namespace {

constexpr std::size_t flushBytes = 1 << 20;

// A WAV stream and what its events told since JavaScript last looked.
struct Stream {
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { specgate_wav_stream_free(stream); }

    specgate_wav_stream* stream = nullptr;
    std::vector<unsigned char> output;
    std::vector<double> peaks;
    std::vector<std::string> warnings;
    unsigned char header[44]{};
    specgate_header_findings findings{};
    specgate_file_report report{};
    int finished = 0;  // set by the finish's last part

    // False where JavaScript's receiver threw: the stream is to stop.
    bool flush()
    {
        if (output.empty() && peaks.empty())
            return true;
        const bool taken = specgate_js_received(this, output.data(), output.size(), peaks.data(), peaks.size()) == 0;
        output.clear();
        peaks.clear();
        return taken;
    }
};

int takeHeader(void* context, const unsigned char header[44], const specgate_header_findings* findings)
{
    auto& stream = *static_cast<Stream*>(context);
    std::copy(header, header + 44, stream.header);
    stream.findings = *findings;
    return 0;
}

int takeOutput(void* context, const unsigned char* bytes, std::size_t count)
{
    auto& stream = *static_cast<Stream*>(context);
    stream.output.insert(stream.output.end(), bytes, bytes + count);
    return 0;
}

// After a block's bytes, its peak: a delivery holds whole blocks.
int takePeak(void* context, double peak)
{
    auto& stream = *static_cast<Stream*>(context);
    stream.peaks.push_back(peak);
    return stream.output.size() < flushBytes || stream.flush() ? 0 : 1;
}

void takeWarning(void* context, const char* text)
{
    static_cast<Stream*>(context)->warnings.emplace_back(text);
}

std::string lines;

}  // namespace

extern "C" {

// A stream with the program's options (clipped samples counted, for the
// warning), for the input named `name`, of inputBytes bytes (-1 where
// unknown), in *made. SPECGATE_OUT_OF_MEMORY where the glue's part cannot
// be had, with no last failure of the library's; else the library's status.
EMSCRIPTEN_KEEPALIVE specgate_status specgate_js_stream_new(double redparam, const char* name, double inputBytes,
                                                            Stream** made)
{
    auto* stream = new (std::nothrow) Stream;
    if (stream == nullptr)
        return SPECGATE_OUT_OF_MEMORY;
    specgate_wav_events events;
    specgate_wav_events_init(&events, sizeof events);
    events.context = stream;
    events.header = takeHeader;
    events.output = takeOutput;
    events.block = takePeak;
    events.warning = takeWarning;
    specgate_wav_options options;
    specgate_wav_options_init(&options, sizeof options);
    options.redparam = redparam;
    options.count_clipped = 1;
    options.input = name;
    options.input_bytes = static_cast<long long>(inputBytes);
    options.events = &events;
    specgate_file_report_init(&stream->report);
    specgate_header_findings_init(&stream->findings);
    const specgate_status status = specgate_wav_stream_new(&options, &stream->stream);
    if (status != SPECGATE_OK) {
        delete stream;
        return status;
    }
    *made = stream;
    return SPECGATE_OK;
}

EMSCRIPTEN_KEEPALIVE void specgate_js_stream_free(Stream* stream)
{
    delete stream;
}

// A push or the finish: what they completed goes to JavaScript before they
// return, even when they fail part way; SPECGATE_STOPPED where the receiver
// there threw.
EMSCRIPTEN_KEEPALIVE specgate_status specgate_js_stream_push(Stream* stream, const unsigned char* bytes, size_t count)
{
    const specgate_status status = specgate_wav_stream_push(stream->stream, bytes, count);
    return stream->flush() ? status : SPECGATE_STOPPED;
}

EMSCRIPTEN_KEEPALIVE specgate_status specgate_js_stream_finish(Stream* stream)
{
    const specgate_status status = specgate_wav_stream_finish(stream->stream, &stream->report);
    return stream->flush() ? status : SPECGATE_STOPPED;
}

// A part of the finish, at most `bytes` of output in whole blocks; then
// specgate_js_stream_finished says whether all is given.
EMSCRIPTEN_KEEPALIVE specgate_status specgate_js_stream_finish_part(Stream* stream, size_t bytes)
{
    const specgate_status status =
        specgate_wav_stream_finish_part(stream->stream, bytes, &stream->report, &stream->finished);
    return stream->flush() ? status : SPECGATE_STOPPED;
}

EMSCRIPTEN_KEEPALIVE int specgate_js_stream_finished(const Stream* stream)
{
    return stream->finished;
}

EMSCRIPTEN_KEEPALIVE double specgate_js_stream_output_bytes(const Stream* stream)
{
    return static_cast<double>(specgate_wav_stream_output_bytes(stream->stream));
}

EMSCRIPTEN_KEEPALIVE double specgate_js_stream_bytes_wanted(const Stream* stream)
{
    return static_cast<double>(specgate_wav_stream_bytes_wanted(stream->stream));
}

// The warnings told since the last call of specgate_js_stream_warnings_done.
EMSCRIPTEN_KEEPALIVE size_t specgate_js_stream_warning_count(const Stream* stream)
{
    return stream->warnings.size();
}

EMSCRIPTEN_KEEPALIVE const char* specgate_js_stream_warning(const Stream* stream, size_t index)
{
    return stream->warnings[index].c_str();
}

EMSCRIPTEN_KEEPALIVE void specgate_js_stream_warnings_done(Stream* stream)
{
    stream->warnings.clear();
}

// The header's 44 bytes and findings once they are in (NULL before).
EMSCRIPTEN_KEEPALIVE const unsigned char* specgate_js_stream_header(const Stream* stream)
{
    return specgate_wav_stream_output_bytes(stream->stream) >= 0 ? stream->header : nullptr;
}

EMSCRIPTEN_KEEPALIVE const specgate_header_findings* specgate_js_stream_findings(const Stream* stream)
{
    return &stream->findings;
}

EMSCRIPTEN_KEEPALIVE const specgate_file_report* specgate_js_stream_report(const Stream* stream)
{
    return &stream->report;
}

// Findings as numbers for JavaScript, in this order (api.js, findingsAt),
// and the four chunk ids, 16 bytes.
EMSCRIPTEN_KEEPALIVE void specgate_js_findings_values(const specgate_header_findings* findings, double* values,
                                                      unsigned char* ids)
{
    const double numbers[] = {
        static_cast<double>(findings->differences), static_cast<double>(findings->data_size_findings),
        static_cast<double>(findings->fmt_size),    static_cast<double>(findings->format_tag),
        static_cast<double>(findings->channels),    static_cast<double>(findings->sample_rate),
        static_cast<double>(findings->byte_rate),   static_cast<double>(findings->bits_per_sample),
        static_cast<double>(findings->data_size),   static_cast<double>(findings->declared),
        static_cast<double>(findings->samples_in_file)};
    std::copy(std::begin(numbers), std::end(numbers), values);
    for (const unsigned char* id : {findings->riff_id, findings->wave_id, findings->fmt_id, findings->data_id})
        ids = std::copy(id, id + 4, ids);
}

// A report as numbers: blocks, declared, missing, clipped.
EMSCRIPTEN_KEEPALIVE void specgate_js_report_values(const specgate_file_report* report, double* values)
{
    values[0] = static_cast<double>(report->blocks);
    values[1] = static_cast<double>(report->declared);
    values[2] = static_cast<double>(report->missing);
    values[3] = static_cast<double>(report->clipped);
}

EMSCRIPTEN_KEEPALIVE const char* specgate_js_last_message(void)
{
    return specgate_last_failure()->message;
}

EMSCRIPTEN_KEEPALIVE specgate_status specgate_js_out_of_memory(void)
{
    return SPECGATE_OUT_OF_MEMORY;
}

// The program's standard output for these peaks, one line each: C++'s
// default form of a double (6 significant digits), which is printf's %g in
// the C locale, the only one here.
EMSCRIPTEN_KEEPALIVE const char* specgate_js_peak_lines(const double* peaks, size_t count)
{
    lines.clear();
    for (size_t i = 0; i < count; ++i) {
        char text[32];
        const int length = std::snprintf(text, sizeof text, "%g\n", peaks[i]);
        lines.append(text, static_cast<std::size_t>(length));
    }
    return lines.c_str();
}

}  // extern "C"
