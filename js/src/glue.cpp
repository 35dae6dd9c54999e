// What the JavaScript package calls beside the library's own interface
// (specgate.h): the whole-file run with its peaks gathered, the peak lines in
// the program's own form, and the warnings as text.
#include "peakline.h"
#include "specgate.h"

#include <emscripten.h>

#include <string>
#include <vector>

namespace {

struct FileRun {
    std::vector<double> peaks;
    unsigned char header[44] = {};
    double samplesInFile = -1;
    std::string warnings;
};

FileRun run;
std::string lines;

void keepHeader(void* context, const unsigned char header[44], long long samplesInFile)
{
    auto& into = *static_cast<FileRun*>(context);
    std::copy(header, header + 44, into.header);
    into.samplesInFile = static_cast<double>(samplesInFile);
}

int keepPeak(void* context, double peak)
{
    static_cast<FileRun*>(context)->peaks.push_back(peak);
    return 0;
}

}  // namespace

extern "C" {

// The warnings the program would show for this header, as lines joined by
// '\n' ("" for none). samplesInFile: what the input holds after its header,
// -1 when that is known only at its end; missing: samples it lacked, -1
// before the end. The library's wording call is to fill this; until then
// there are none.
EMSCRIPTEN_KEEPALIVE const char* specgate_js_warnings(const unsigned char* header, double samplesInFile,
                                                     double missing)
{
    (void)header;
    (void)samplesInFile;
    (void)missing;
    run.warnings.clear();
    return run.warnings.c_str();
}

// specgate_gate_file(input, output) with the program's options, the peaks
// kept for specgate_js_file_peaks and the warnings for
// specgate_js_file_warnings.
EMSCRIPTEN_KEEPALIVE specgate_status specgate_js_gate_file(const char* input, const char* output, double redparam)
{
    run.peaks.clear();
    run.samplesInFile = -1;
    const specgate_file_events events{&run, keepHeader, keepPeak, nullptr};
    specgate_file_options options;
    specgate_file_options_init(&options);
    options.redparam = redparam;
    options.events = &events;
    specgate_file_report report{};
    const specgate_status status = specgate_gate_file(input, output, &options, &report);
    if (status == SPECGATE_OK)
        specgate_js_warnings(run.header, run.samplesInFile, static_cast<double>(report.missing));
    return status;
}

EMSCRIPTEN_KEEPALIVE const double* specgate_js_file_peaks(void)
{
    return run.peaks.data();
}

EMSCRIPTEN_KEEPALIVE size_t specgate_js_file_peak_count(void)
{
    return run.peaks.size();
}

EMSCRIPTEN_KEEPALIVE const char* specgate_js_file_warnings(void)
{
    return run.warnings.c_str();
}

// Releases what the last whole-file run kept.
EMSCRIPTEN_KEEPALIVE void specgate_js_file_done(void)
{
    run.peaks = {};
}

EMSCRIPTEN_KEEPALIVE const char* specgate_js_last_message(void)
{
    return specgate_last_failure()->message;
}

// The program's standard output for these peaks, one line each.
EMSCRIPTEN_KEEPALIVE const char* specgate_js_peak_lines(const double* peaks, size_t count)
{
    lines.clear();
    for (size_t i = 0; i < count; ++i)
        lines += peakLine(peaks[i]);
    return lines.c_str();
}

}  // extern "C"
