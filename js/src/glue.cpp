// What the JavaScript package calls beside the library's own interface
// (specgate.h): the whole-file run with its peaks gathered, the peak lines in
// the program's form, and the warnings in the library's words.
#include "specgate.h"

#include <emscripten.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

struct FileRun {
    std::vector<double> peaks;
    specgate_header_findings findings{};
    bool headerChecked = false;
};

FileRun run;

// The program's peak line: C++'s default form of a double (6 significant
// digits), which is printf's %g in the C locale, the only one here.
std::string peakLine(double peak)
{
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%g\n", peak);
    return std::string(text, static_cast<std::size_t>(length));
}
std::string lines;
std::vector<std::string> warnings;

int checkHeader(void* context, const unsigned char header[44], long long samplesInFile)
{
    auto& into = *static_cast<FileRun*>(context);
    specgate_header_findings_init(&into.findings);
    into.headerChecked = specgate_check_header(header, samplesInFile, &into.findings) == SPECGATE_OK;
    return 0;
}

// Each text of the library's for the index 0, 1, ... until it has none.
template <typename Text>
void addWarnings(Text text)
{
    for (std::size_t index = 0;; ++index) {
        std::size_t length = 0;
        if (text(index, nullptr, 0, &length) != SPECGATE_OK || length == 0)
            return;
        std::string said(length + 1, '\0');
        text(index, said.data(), said.size(), &length);
        said.resize(length);
        warnings.push_back(std::move(said));
    }
}

// What the program warns about for a run, in its words: the header's
// findings, then what the report tells.
void wordWarnings(const FileRun& from, const specgate_file_report& report, const char* name)
{
    warnings.clear();
    const specgate_header_findings* findings = from.headerChecked ? &from.findings : nullptr;
    if (findings != nullptr) {
        addWarnings([&](std::size_t index, char* text, std::size_t capacity, std::size_t* length) {
            return specgate_header_warning(findings, name, index, text, capacity, length);
        });
    }
    addWarnings([&](std::size_t index, char* text, std::size_t capacity, std::size_t* length) {
        return specgate_report_warning(&report, findings, name, index, text, capacity, length);
    });
}

int keepPeak(void* context, double peak)
{
    static_cast<FileRun*>(context)->peaks.push_back(peak);
    return 0;
}

}  // namespace

extern "C" {

// The warnings the program would give for a stream of these 44 header
// bytes, which held samplesInFile samples after them (-1 when that is known
// only at its end) and lacked `missing` of those its header declares, under
// the user's name for it; read with specgate_js_warning.
EMSCRIPTEN_KEEPALIVE size_t specgate_js_stream_warnings(const unsigned char* header, double samplesInFile,
                                                        double missing, const char* name)
{
    FileRun stream;
    checkHeader(&stream, header, static_cast<long long>(samplesInFile));
    specgate_file_report report;
    specgate_file_report_init(&report);
    report.declared = stream.findings.declared;
    report.missing = static_cast<long long>(missing);
    wordWarnings(stream, report, name);
    return warnings.size();
}

// specgate_gate_file(input, output) with the program's options, the peaks
// kept for specgate_js_file_peaks and the warnings, under the user's name
// for the input, for specgate_js_warning.
EMSCRIPTEN_KEEPALIVE specgate_status specgate_js_gate_file(const char* input, const char* output, double redparam,
                                                           const char* name)
{
    run.peaks.clear();
    warnings.clear();
    specgate_file_events events;
    specgate_file_events_init(&events);
    events.context = &run;
    events.header = checkHeader;
    events.block = keepPeak;
    specgate_file_options options;
    specgate_file_options_init(&options);
    options.redparam = redparam;
    options.count_clipped = 1;  // for the warning of clipped samples
    options.events = &events;
    specgate_file_report report;
    specgate_file_report_init(&report);
    const specgate_status status = specgate_gate_file(input, output, &options, &report);
    if (status == SPECGATE_OK)
        wordWarnings(run, report, name);
    return status;
}

EMSCRIPTEN_KEEPALIVE size_t specgate_js_warning_count(void)
{
    return warnings.size();
}

EMSCRIPTEN_KEEPALIVE const char* specgate_js_warning(size_t index)
{
    return warnings[index].c_str();
}

EMSCRIPTEN_KEEPALIVE const double* specgate_js_file_peaks(void)
{
    return run.peaks.data();
}

EMSCRIPTEN_KEEPALIVE size_t specgate_js_file_peak_count(void)
{
    return run.peaks.size();
}

// Releases what the last whole-file run kept.
EMSCRIPTEN_KEEPALIVE void specgate_js_file_done(void)
{
    run.peaks = {};
    warnings = {};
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
