// The WAV stream (specgate_wav_stream_*): in every chunking, the bytes,
// peaks, report, warnings and failures of specgate_gate_file on a file or a
// pipe holding the same bytes, for every odd header; its events' order and
// stopping; misuse and callbacks that throw as statuses.

#include "fixtures.h"
#include "specgate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Loud blocks that the gate clips, quiet ones gated to silence.
std::vector<std::int16_t> loudAndQuiet(int count)
{
    // The sequence is fixed by its seed, and unsigned arithmetic wraps, so a given count yields
    // the same samples in each run and a failure can be repeated.
    std::vector<std::int16_t> s(static_cast<std::size_t>(count));
    unsigned seed = 777;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245 + 12345;
        // Stretches of 700 samples go quiet, loud, loud: samples 0 to 699 stay within 20 of zero,
        // 700 to 2099 span the 16-bit range, and 2100 starts the next quiet stretch.
        const int amplitude = i / 700 % 3 == 0 ? 20 : 32767;
        // The remainder is 0 to twice the amplitude, so subtracting the amplitude centres it: 0 to
        // 65534 becomes -32767 to 32767, which fits the type. The cast to int must come before the
        // subtraction, which in unsigned arithmetic would wrap instead of going negative.
        s[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(static_cast<int>((seed >> 8) % (2 * amplitude + 1)) - amplitude);
    }
    return s;
}

// Lowest byte first, as WAV sizes are stored: 26 gives 1a 00 00 00. The braces build the string
// from four characters, so zero bytes are kept, which a C string would cut off.
std::string littleEndian32(std::uint32_t v)
{
    return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff), static_cast<char>(v >> 16 & 0xff),
            static_cast<char>(v >> 24)};
}

// What a run gave: through the stream's events or the file call's.
struct Seen {
    // The defaults are what a failed run keeps: takeReport is called after success alone, so two
    // runs that fail alike compare equal with their counts still at -1.
    specgate_status status = SPECGATE_OK;
    std::string message;
    std::string output;
    std::vector<double> peaks;
    std::vector<std::string> warnings;
    long long blocks = -1, declared = -1, missing = -1, clipped = -1;
    // Member by member, the peaks with the exact equality of doubles: a stream that rounded
    // differently from the file call would fail, with no tolerance to hide it.
    bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by its name and prints a Seen with it when a comparison fails. The output
// and the peaks appear as counts, since the bytes themselves would flood the log.
void PrintTo(const Seen& s, std::ostream* os)
{
    *os << "status " << s.status << " \"" << s.message << "\", " << s.output.size() << " bytes, " << s.peaks.size()
        << " peaks, report " << s.blocks << "/" << s.declared << "/" << s.missing << "/" << s.clipped;
    for (const std::string& w : s.warnings)
        *os << "\n  warning: " << w;
}

// Call it on the thread that got the status and before its next library call: the last failure is
// kept per thread, and a later failure replaces it. After success the message is left empty, so
// that an older failure cannot make two runs differ.
void takeFailure(Seen& seen, specgate_status status)
{
    seen.status = status;
    seen.message = status == SPECGATE_OK ? "" : specgate_last_failure()->message;
}

void takeReport(Seen& seen, const specgate_file_report& r)
{
    seen.blocks = r.blocks;
    seen.declared = r.declared;
    seen.missing = r.missing;
    seen.clipped = r.clipped;
}

// The events write into this object through their context pointer, so it has to stay at one
// address for as long as the stream lives.
struct StreamRun {
    Seen seen;
    std::string header;  // as the header event gave it
    specgate_header_findings findings{};
    // Not -1, which the library itself gives while the size is unknown, so a header event that did
    // not come can be told from one that came too early.
    long long outputBytesAtHeader = -2;
    // Kept here so that the header event, which is handed just the context, can ask the stream for
    // its output size.
    specgate_wav_stream* stream = nullptr;
};

// The lambdas capture nothing, as they must to become plain C function pointers; what they need
// comes through the context. Returning 0 lets the stream go on, and 1 would stop it.
specgate_wav_events streamEvents(StreamRun& run)
{
    specgate_wav_events events;
    specgate_wav_events_init(&events, sizeof events);
    events.context = &run;
    events.header = [](void* c, const unsigned char header[44], const specgate_header_findings* f) {
        auto& run = *static_cast<StreamRun*>(c);
        run.header.assign(reinterpret_cast<const char*>(header), 44);
        run.findings = *f;
        // Asked from inside the push that completes the header, before any output has been given:
        // the total is already known from the declared size.
        run.outputBytesAtHeader = specgate_wav_stream_output_bytes(run.stream);
        return 0;
    };
    events.output = [](void* c, const unsigned char* bytes, size_t count) {
        static_cast<StreamRun*>(c)->seen.output.append(reinterpret_cast<const char*>(bytes), count);
        return 0;
    };
    events.block = [](void* c, double peak) {
        static_cast<StreamRun*>(c)->seen.peaks.push_back(peak);
        return 0;
    };
    events.warning = [](void* c, const char* text) { static_cast<StreamRun*>(c)->seen.warnings.emplace_back(text); };
    return events;
}

// The stream fed `bytes` in pieces of `chunk` (0: all at once), and
// finished in one call, or in parts of `part` bytes (each call's output
// checked to be at most that, or one block).
StreamRun viaStream(const std::string& bytes, std::size_t chunk, const std::string& name, long long inputBytes,
                    double redparam = 0.5, std::size_t part = 0)
{
    // The events point at this local, and the stream is freed before the return, so nothing holds
    // its address once it is handed to the caller.
    StreamRun run;
    specgate_wav_events events = streamEvents(run);
    specgate_wav_options options;
    specgate_wav_options_init(&options, sizeof options);
    options.redparam = redparam;
    // Without this the report's clipped count stays 0, and the comparison with the file call would
    // lose the clipping it is meant to cover.
    options.count_clipped = 1;
    // The name appears in warnings and failure messages, so it has to be the very path the file
    // call was given, or the two runs differ in their text alone.
    options.input = name.c_str();
    // With -1 the length is unknown, as for a pipe, and a shortfall is told at the end; with the
    // real length it can be told once the header is complete.
    options.input_bytes = inputBytes;
    options.events = &events;
    EXPECT_EQ(specgate_wav_stream_new(&options, &run.stream), SPECGATE_OK);
    specgate_status status = SPECGATE_OK;
    // Empty input makes no push at all and goes straight to finishing. A failed push ends the loop
    // and also skips both ways of finishing below, so the status kept is that of the first
    // failure.
    for (std::size_t at = 0; at < bytes.size() && status == SPECGATE_OK;) {
        // The last piece is whatever remains: 45 bytes in pieces of 43 go as 43 and 2.
        const std::size_t n = chunk == 0 ? bytes.size() : std::min(chunk, bytes.size() - at);
        status = specgate_wav_stream_push(run.stream, bytes.data() + at, n);
        at += n;
    }
    specgate_file_report report;
    specgate_file_report_init(&report);
    if (status == SPECGATE_OK && part == 0)
        status = specgate_wav_stream_finish(run.stream, &report);
    // Calls go on until the library sets done or fails; the report is taken after the call that
    // completes the stream.
    for (int done = 0; status == SPECGATE_OK && part != 0 && done == 0;) {
        const std::size_t before = run.seen.output.size();
        status = specgate_wav_stream_finish_part(run.stream, part, &report, &done);
        // A block of 512 samples is 1024 bytes, the least a call is held to: a part of 1 may give
        // up to 1024 bytes, a part of 3000 up to 3000.
        EXPECT_LE(run.seen.output.size() - before, std::max<std::size_t>(part, 2 * SPECGATE_BLOCK_SIZE));
    }
    takeFailure(run.seen, status);
    if (status == SPECGATE_OK)
        takeReport(run.seen, report);
    specgate_wav_stream_free(run.stream);
    run.stream = nullptr;
    return run;
}

// specgate_gate_file from `in`, with the same options and every event.
Seen viaFile(const std::string& in, const std::string& out, double redparam = 0.5)
{
    Seen seen;
    specgate_file_events events;
    specgate_file_events_init(&events);
    events.context = &seen;
    events.block = [](void* c, double peak) {
        static_cast<Seen*>(c)->peaks.push_back(peak);
        return 0;
    };
    events.warning = [](void* c, const char* text) { static_cast<Seen*>(c)->warnings.emplace_back(text); };
    specgate_file_options options;
    specgate_file_options_init(&options);
    options.redparam = redparam;
    options.count_clipped = 1;
    options.events = &events;
    specgate_file_report report;
    specgate_file_report_init(&report);
    // Callers reuse one output path for input after input. A file left by the previous run would
    // otherwise be read below as the output of a call that failed before writing any.
    unlink(out.c_str());
    takeFailure(seen, specgate_gate_file(in.c_str(), out.c_str(), &options, &report));
    if (seen.status == SPECGATE_OK)
        takeReport(seen, report);
    // A call that fails early may leave no file; the output then stays empty, which is what a
    // stream that told no output has.
    if (access(out.c_str(), F_OK) == 0)
        seen.output = readFile(out);
    return seen;
}

// The same through a pipe, named /dev/fd/N as a shell's <(...) names it.
Seen viaPipe(const std::string& bytes, const std::string& out, std::string& name)
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    // The descriptor's number is part of the name and so of the messages. The name goes back to
    // the caller, who must give the same one to the stream for the texts to match.
    name = "/dev/fd/" + std::to_string(ends[0]);
    // A pipe holds a limited amount, so writing from this thread before the reader starts could
    // block for good. The inputs must also stay small, a few kilobytes here: if the file call
    // stops reading early, the rest has to fit in the pipe, or the join below would wait forever.
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            // A write may take fewer bytes than it is offered, so the loop goes on from where the
            // last one ended.
            const ssize_t n = write(ends[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        // Closing the write end is what gives the reader its end of file; without it a call that
        // reads to the end would not return.
        close(ends[1]);
    });
    Seen seen = viaFile(name, out);
    writer.join();
    // The read end stays open until the writer has been joined: the name refers to this
    // descriptor, and writing to a pipe with no reader left would raise SIGPIPE and end the
    // process.
    close(ends[0]);
    return seen;
}

struct OddInput {
    const char* what;
    std::string bytes;
};

std::vector<OddInput> oddInputs()
{
    // 3000 samples make 6000 bytes of data. The header sizes below are in bytes, so 8000 declares
    // 4000 samples and 1500 declares 750.
    const std::vector<std::int16_t> loud = loudAndQuiet(3000);
    const std::string samples = sampleBytes(loud);
    std::string list = wavHeader(2000);  // ffmpeg's LIST chunk where "data" belongs
    // In the 44-byte header the chunk's name is at bytes 36 to 39 and its size at 40 to 43. Both
    // replacements keep the length, so the samples still begin at byte 44.
    list.replace(36, 4, "LIST");
    list.replace(40, 4, littleEndian32(26));
    std::string rifx = wavHeader(1000);
    rifx.replace(0, 4, "RIFX");
    // Worked sizes: 1501 bytes are 750 samples and half of another, a data size of 1001 is 500
    // samples and a byte, and 8000 declared with 3000 held leaves 2500 samples missing. The casts
    // of sizes from 0x80000000 up give the negative number with the same bits.
    return {
        {"canonical, loud enough to clip", wavFile(loud)},
        {"no bytes", ""},
        {"one byte", "R"},
        {"43 bytes", wavHeader(100).substr(0, 43)},
        {"the header alone, declaring samples", wavHeader(1000)},
        {"the header alone, declaring none", wavHeader(0)},
        {"one sample", wavFile({12345})},
        {"exactly a block", wavFile(loudAndQuiet(512))},
        {"exactly two blocks", wavFile(loudAndQuiet(1024))},
        {"a block and one", wavFile(loudAndQuiet(513))},
        {"an odd last byte", wavHeader(6000) + samples.substr(0, 1501)},
        {"an odd data size", wavHeader(1001) + samples},
        {"declares more than it holds", wavHeader(8000) + samples.substr(0, 3000)},
        {"declares less than it holds", wavHeader(1500) + samples},
        {"ffmpeg's LIST chunk", list + samples},
        {"RIFX", rifx + samples},
        {"2 GiB or more, read as negative", wavHeader(static_cast<std::int32_t>(0x90000000u)) + samples},
        {"streaming size 0xffffffff", wavHeader(-1) + samples},
        {"streaming size 0x80000000", wavHeader(static_cast<std::int32_t>(0x80000000u)) + samples},
        // Its bytes 40-43, "caf\xc3", read as negative: a header alone.
        {"a text file", "Shopping list for the week, first stop: café au lait, croissants\n"},
    };
}

// The sizes are in bytes and sit around the edges: 43, 44 and 45 around the header's end, 1024 a
// block of samples, and odd sizes split 16-bit samples between two pushes. 0 stands for the whole
// input in one push.
const std::size_t chunkings[] = {1, 43, 44, 45, 511, 512, 513, 1024, 0};

TEST(WavStream, EveryChunkingGivesTheFileCallsRun)
{
    TempDir dir;
    const std::string in = dir.path("in.wav");
    for (const OddInput& input : oddInputs()) {
        SCOPED_TRACE(input.what);
        writeFile(in, input.bytes);
        const Seen expected = viaFile(in, dir.path("out.wav"));
        for (const std::size_t chunk : chunkings) {
            SCOPED_TRACE("pieces of " + std::to_string(chunk));
            const StreamRun run = viaStream(input.bytes, chunk, in, static_cast<long long>(input.bytes.size()));
            EXPECT_EQ(run.seen, expected);
            // Shorter inputs never complete a header, so there is no header event to check; the
            // comparison above already covers their failure.
            if (input.bytes.size() >= 44) {
                EXPECT_EQ(run.header, input.bytes.substr(0, 44));
                // The size told at the header must be what finally comes out: an input that
                // declares 8000 bytes and holds 3000 still makes 8044, zeros included.
                EXPECT_EQ(run.outputBytesAtHeader, static_cast<long long>(expected.output.size()));
            }
        }
        // Finished in parts: less than a block is one block, and a part
        // may end in the short last block.
        for (const std::size_t part : {std::size_t{1}, std::size_t{1024}, std::size_t{3000}}) {
            SCOPED_TRACE("finished in parts of " + std::to_string(part));
            // Pieces of 513 bytes leave samples and blocks split when the pushes end, so finishing
            // in parts starts from leftovers.
            EXPECT_EQ(viaStream(input.bytes, 513, in, static_cast<long long>(input.bytes.size()), 0.5, part).seen,
                      expected);
        }
    }
}

TEST(WavStream, FinishedInPartsItTakesNoMoreAndEndsOnce)
{
    specgate_wav_stream* stream = nullptr;
    specgate_wav_options options;
    specgate_wav_options_init(&options, sizeof options);
    ASSERT_EQ(specgate_wav_stream_new(&options, &stream), SPECGATE_OK);
    const std::string header = wavHeader(3 << 19);  // a MiB and a half of zeros, in two parts
    ASSERT_EQ(specgate_wav_stream_push(stream, header.data(), header.size()), SPECGATE_OK);
    // Neither 0 nor 1, so the checks below show that the call wrote it.
    int done = -1;
    // The data declared is 1,572,864 bytes and this part covers 1,048,576, so 524,288 are left for
    // the next call. No sample was pushed, and the whole of it comes from finishing.
    ASSERT_EQ(specgate_wav_stream_finish_part(stream, 1 << 20, nullptr, &done), SPECGATE_OK);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(specgate_wav_stream_push(stream, "x", 1), SPECGATE_INVALID_ARGUMENT);
    EXPECT_STREQ(specgate_last_failure()->message, "Invalid argument: the stream is finishing");
    // The push refused does not end it: the rest of the zeros still come.
    ASSERT_EQ(specgate_wav_stream_finish_part(stream, 1 << 20, nullptr, &done), SPECGATE_OK);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(specgate_wav_stream_finish_part(stream, 1 << 20, nullptr, &done), SPECGATE_INVALID_ARGUMENT);
    EXPECT_EQ(specgate_wav_stream_finish_part(stream, 1 << 20, nullptr, nullptr), SPECGATE_INVALID_ARGUMENT);
    // This stream has already ended, yet the message names the argument: the NULL is checked
    // before the stream's state.
    EXPECT_STREQ(specgate_last_failure()->message, "Invalid argument: done is NULL");
    EXPECT_EQ(specgate_wav_stream_finish_part(nullptr, 1, nullptr, &done), SPECGATE_INVALID_ARGUMENT);
    EXPECT_STREQ(specgate_last_failure()->message, "Invalid argument: stream is NULL");
    specgate_wav_stream_free(stream);
}

TEST(WavStream, OfUnknownLengthGivesTheFileCallsRunOnAPipe)
{
    TempDir dir;
    for (const OddInput& input : oddInputs()) {
        SCOPED_TRACE(input.what);
        std::string name;
        // The pipe run comes first because it sets the name, which changes with the descriptor,
        // for the streams compared with it.
        const Seen expected = viaPipe(input.bytes, dir.path("out.wav"), name);
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{513}, std::size_t{0}}) {
            SCOPED_TRACE("pieces of " + std::to_string(chunk));
            EXPECT_EQ(viaStream(input.bytes, chunk, name, -1).seen, expected);
        }
    }
}

// What the findings and warnings are made of, and when they come.
TEST(WavStream, FindingsAndWarningsAreTheHeadersOwn)
{
    const std::string bytes = wavHeader(8000) + sampleBytes(loudAndQuiet(1000));
    // Pieces of 7 bytes split both the header and the samples. The length given is 2044 bytes,
    // from which the stream must work out 1000 samples, the count that specgate_check_header is
    // handed directly below.
    const StreamRun run = viaStream(bytes, 7, "take.wav", static_cast<long long>(bytes.size()));
    specgate_header_findings expected;
    specgate_header_findings_init(&expected);
    ASSERT_EQ(specgate_check_header(reinterpret_cast<const unsigned char*>(bytes.data()), 1000, &expected),
              SPECGATE_OK);
    EXPECT_EQ(run.findings.size, sizeof run.findings);
    EXPECT_EQ(run.findings.declared, 4000);
    EXPECT_EQ(run.findings.samples_in_file, 1000);
    EXPECT_EQ(run.findings.data_size_findings, expected.data_size_findings);
    ASSERT_EQ(run.seen.warnings.size(), 2u);
    EXPECT_EQ(run.seen.warnings[0], "take.wav declares 4,000 samples but holds 1,000; the other 3,000 will be written "
                                    "as zeros");
    ASSERT_GT(run.seen.clipped, 0);
    // to_string puts in no thousands separators, while the message groups its digits, so this
    // match relies on a count below 1,000. Of the 1000 samples held, the last 300 are the loud
    // ones.
    EXPECT_EQ(run.seen.warnings[1],
              std::to_string(run.seen.clipped) + " of 4,000 samples were clipped to the 16-bit range");
    EXPECT_EQ(run.seen.missing, 3000);
}

// Each event in its place: the header event before any output, the header's
// bytes before its warnings, a block's bytes before its peak, the end's
// warnings after the last block.
TEST(WavStream, EventsComeInTheirOrder)
{
    // One list shared by the four events, so that their order relative to each other is recorded,
    // with the sizes of the outputs.
    std::vector<std::string> order;
    specgate_wav_events events;
    specgate_wav_events_init(&events, sizeof events);
    events.context = &order;
    events.header = [](void* c, const unsigned char*, const specgate_header_findings*) {
        static_cast<std::vector<std::string>*>(c)->push_back("header");
        return 0;
    };
    events.output = [](void* c, const unsigned char*, size_t count) {
        static_cast<std::vector<std::string>*>(c)->push_back("output " + std::to_string(count));
        return 0;
    };
    events.block = [](void* c, double) {
        static_cast<std::vector<std::string>*>(c)->push_back("block");
        return 0;
    };
    events.warning = [](void* c, const char*) { static_cast<std::vector<std::string>*>(c)->push_back("warning"); };
    specgate_wav_options options;
    specgate_wav_options_init(&options, sizeof options);
    options.events = &events;
    specgate_wav_stream* stream = nullptr;
    ASSERT_EQ(specgate_wav_stream_new(&options, &stream), SPECGATE_OK);
    // Until the header is complete the declared size, and so the output's, is unknown.
    EXPECT_EQ(specgate_wav_stream_output_bytes(stream), -1);
    // 600 samples declared, 10 given: from a pipe, the shortfall is told at the end.
    const std::string bytes = wavHeader(1200) + sampleBytes(ramp(10));
    EXPECT_EQ(specgate_wav_stream_bytes_wanted(stream), 44);
    ASSERT_EQ(specgate_wav_stream_push(stream, bytes.data(), 43), SPECGATE_OK);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(specgate_wav_stream_bytes_wanted(stream), 1);
    // The two bytes are the header's last and the first half of the first sample, which must be
    // kept for the next push and leaves 1199 of the 1200 data bytes wanted.
    ASSERT_EQ(specgate_wav_stream_push(stream, bytes.data() + 43, 2), SPECGATE_OK);
    EXPECT_EQ(order, (std::vector<std::string>{"header", "output 44"}));
    EXPECT_EQ(specgate_wav_stream_output_bytes(stream), 44 + 1200);
    EXPECT_EQ(specgate_wav_stream_bytes_wanted(stream), 1199);
    ASSERT_EQ(specgate_wav_stream_push(stream, bytes.data() + 45, bytes.size() - 45), SPECGATE_OK);
    // Ten samples do not fill a block, so this push tells no event and the order is unchanged
    // until the finish.
    EXPECT_EQ(specgate_wav_stream_bytes_wanted(stream), 1200 - 20);
    ASSERT_EQ(specgate_wav_stream_finish(stream, nullptr), SPECGATE_OK);
    // The 600 declared samples are a block of 512, 1024 bytes, and a last one of 88, 176 bytes.
    // Finishing fills the 590 missing samples with zeros, so both blocks come from that one call.
    EXPECT_EQ(order, (std::vector<std::string>{"header", "output 44", "output 1024", "block", "output 176", "block",
                                               "warning"}));
    // A finished stream takes nothing more.
    EXPECT_EQ(specgate_wav_stream_push(stream, bytes.data(), 1), SPECGATE_INVALID_ARGUMENT);
    EXPECT_STREQ(specgate_last_failure()->message, "Invalid argument: the stream has ended");
    EXPECT_EQ(specgate_wav_stream_finish(stream, nullptr), SPECGATE_INVALID_ARGUMENT);
    specgate_wav_stream_free(stream);
}

// Shared by the header, output and block events, so a single number picks which of them stops the
// stream.
struct Stopper {
    int stopAt;  // the event, counted over all of them, that asks to stop
    int events = 0;
    int outputs = 0;
    bool thrown = false;  // throw instead of asking
    int ask()
    {
        // Equal, not at least: an event told after the stop would be answered with 0 but still
        // counted, and the test would see more events than stopAt.
        if (++events == stopAt) {
            if (thrown)
                throw std::runtime_error("the client's own failure");
            return 1;
        }
        return 0;
    }
};

// Stopping from any event, or a callback's exception, ends the stream with
// nothing told after it; it is then only freed.
TEST(WavStream, AnEventStopsItOrItsExceptionEndsIt)
{
    // 1500 samples are two full blocks and 476 over. The two full blocks complete within the
    // single push below, so the five events tried here all fall inside it.
    const std::string bytes = wavFile(loudAndQuiet(1500));
    // The events are the header, output 44, output 1024, block, output
    // 1024: the outputs told up to each one, itself included.
    constexpr int outputsUpTo[] = {0, 1, 2, 2, 3};
    for (const bool thrown : {false, true}) {
        for (int stopAt = 1; stopAt <= 5; ++stopAt) {
            SCOPED_TRACE((thrown ? "thrown at event " : "stopped at event ") + std::to_string(stopAt));
            Stopper stopper{stopAt};
            stopper.thrown = thrown;
            specgate_wav_events events;
            specgate_wav_events_init(&events, sizeof events);
            events.context = &stopper;
            events.header = [](void* c, const unsigned char*, const specgate_header_findings*) {
                return static_cast<Stopper*>(c)->ask();
            };
            events.output = [](void* c, const unsigned char*, size_t) {
                // Counted before asking, so an output that stops the stream or throws is included:
                // stopping at event 3 gives 2 outputs.
                ++static_cast<Stopper*>(c)->outputs;
                return static_cast<Stopper*>(c)->ask();
            };
            events.block = [](void* c, double) { return static_cast<Stopper*>(c)->ask(); };
            specgate_wav_options options;
            specgate_wav_options_init(&options, sizeof options);
            options.events = &events;
            specgate_wav_stream* stream = nullptr;
            ASSERT_EQ(specgate_wav_stream_new(&options, &stream), SPECGATE_OK);
            const specgate_status status = specgate_wav_stream_push(stream, bytes.data(), bytes.size());
            EXPECT_EQ(status, thrown ? SPECGATE_INTERNAL_ERROR : SPECGATE_STOPPED);
            if (thrown) {
                EXPECT_STREQ(specgate_last_failure()->message, "Internal error: the client's own failure");
            }
            EXPECT_EQ(stopper.events, stopAt);
            EXPECT_EQ(stopper.outputs, outputsUpTo[stopAt - 1]);
            // The refusal must also leave the client alone, which the event count, checked again
            // after it, shows.
            EXPECT_EQ(specgate_wav_stream_finish(stream, nullptr), SPECGATE_INVALID_ARGUMENT);
            EXPECT_EQ(stopper.events, stopAt);
            specgate_wav_stream_free(stream);
        }
    }
}

TEST(WavStream, MisuseIsAStatusWithAMessage)
{
    specgate_wav_options options;
    specgate_wav_options_init(&options, sizeof options);
    EXPECT_EQ(options.size, sizeof options);
    EXPECT_EQ(options.redparam, 1.0);
    EXPECT_EQ(options.unit, SPECGATE_UNIT_BEST);
    EXPECT_EQ(options.input_bytes, -1);
    EXPECT_EQ(options.input, nullptr);
    // A pointer that is not null and is not used as a stream: it is there so that the failed call
    // can be seen to clear it.
    specgate_wav_stream* stream = reinterpret_cast<specgate_wav_stream*>(&options);
    struct Case {
        const char* what;
        std::function<specgate_status()> call;
        const char* message;
    };
    const Case cases[] = {
        {"no options", [&] { return specgate_wav_stream_new(nullptr, &stream); }, "Invalid argument: options is NULL"},
        {"no stream", [&] { return specgate_wav_stream_new(&options, nullptr); }, "Invalid argument: stream is NULL"},
        {"push to no stream", [] { return specgate_wav_stream_push(nullptr, "x", 1); },
         "Invalid argument: stream is NULL"},
        {"finish no stream", [] { return specgate_wav_stream_finish(nullptr, nullptr); },
         "Invalid argument: stream is NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), SPECGATE_INVALID_ARGUMENT);
        EXPECT_STREQ(specgate_last_failure()->message, c.message);
    }
    EXPECT_EQ(stream, nullptr);  // cleared by the failed call

    // Sizes: one below the first layout is refused, a newer one's unknown
    // fields must be zero.
    struct {
        specgate_wav_options known;
        double added;
    } newer;
    // The size passed covers the added field, so the initialiser clears that too, as a client
    // built against a larger struct would need.
    specgate_wav_options_init(&newer.known, sizeof newer);
    EXPECT_EQ(newer.known.size, sizeof newer);
    EXPECT_EQ(newer.added, 0.0);
    ASSERT_EQ(specgate_wav_stream_new(&newer.known, &stream), SPECGATE_OK);
    specgate_wav_stream_free(stream);
    // A nonzero field that the library does not know is refused, since ignoring it would drop
    // something the client asked for.
    newer.added = 1.0;
    EXPECT_EQ(specgate_wav_stream_new(&newer.known, &stream), SPECGATE_INVALID_ARGUMENT);
    EXPECT_STREQ(specgate_last_failure()->message,
                 "Invalid argument: specgate_wav_options sets fields that this version of the library does not have");
    options.size = sizeof options - 1;
    EXPECT_EQ(specgate_wav_stream_new(&options, &stream), SPECGATE_INVALID_ARGUMENT);
    // Restored so that the next refusal comes from the unit and not from the size.
    options.size = sizeof options;
    options.unit = static_cast<specgate_unit>(9);
    EXPECT_EQ(specgate_wav_stream_new(&options, &stream), SPECGATE_INVALID_ARGUMENT);
    EXPECT_STREQ(specgate_last_failure()->message, "Invalid argument: unknown vector unit: 9");
    // Freeing takes the pointer by value and left the old address in this variable, so the null
    // seen here was set by the failed calls since.
    EXPECT_EQ(stream, nullptr);
    specgate_wav_stream_free(nullptr);
    EXPECT_EQ(specgate_wav_stream_output_bytes(nullptr), -1);
    EXPECT_EQ(specgate_wav_stream_bytes_wanted(nullptr), 0);
}

TEST(WavStream, AStreamWithoutEventsOrNameStillReports)
{
    specgate_wav_options options;
    specgate_wav_options_init(&options, sizeof options);
    specgate_wav_stream* stream = nullptr;
    ASSERT_EQ(specgate_wav_stream_new(&options, &stream), SPECGATE_OK);
    EXPECT_EQ(specgate_wav_stream_push(stream, nullptr, 0), SPECGATE_OK);  // no bytes need no pointer
    EXPECT_EQ(specgate_wav_stream_push(stream, nullptr, 1), SPECGATE_INVALID_ARGUMENT);
    EXPECT_STREQ(specgate_last_failure()->message, "Invalid argument: bytes is NULL");
    EXPECT_EQ(specgate_wav_stream_bytes_wanted(stream), 44);  // neither took a byte
    ASSERT_EQ(specgate_wav_stream_push(stream, "RIFF", 4), SPECGATE_OK);
    EXPECT_EQ(specgate_wav_stream_finish(stream, nullptr), SPECGATE_SHORT_HEADER);
    // No input name was set, so the message ends after the colon and the space, with an empty
    // name.
    EXPECT_STREQ(specgate_last_failure()->message, "Input is shorter than a WAV header: ");
    EXPECT_EQ(specgate_last_failure()->role, SPECGATE_INPUT);
    specgate_wav_stream_free(stream);

    ASSERT_EQ(specgate_wav_stream_new(&options, &stream), SPECGATE_OK);
    const std::string bytes = wavFile(ramp(700));
    ASSERT_EQ(specgate_wav_stream_push(stream, bytes.data(), bytes.size()), SPECGATE_OK);
    specgate_file_report report;
    specgate_file_report_init(&report);
    EXPECT_EQ(specgate_wav_stream_bytes_wanted(stream), 0);  // all it takes
    // These 12 bytes lie beyond the 700 declared samples: they are accepted and dropped, and the
    // report below still has 2 blocks, 512 samples and 188.
    ASSERT_EQ(specgate_wav_stream_push(stream, "past the end", 12), SPECGATE_OK);
    ASSERT_EQ(specgate_wav_stream_finish(stream, &report), SPECGATE_OK);
    EXPECT_EQ(report.blocks, 2);
    EXPECT_EQ(report.declared, 700);
    EXPECT_EQ(report.missing, 0);
    EXPECT_EQ(report.clipped, 0);  // not counted
    specgate_wav_stream_free(stream);

    // The output event alone has the whole output, the header first, as
    // with every event.
    std::string output;
    specgate_wav_events events;
    specgate_wav_events_init(&events, sizeof events);
    events.context = &output;
    events.output = [](void* c, const unsigned char* bytes, size_t count) {
        static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(bytes), count);
        return 0;
    };
    options.events = &events;
    ASSERT_EQ(specgate_wav_stream_new(&options, &stream), SPECGATE_OK);
    ASSERT_EQ(specgate_wav_stream_push(stream, bytes.data(), bytes.size()), SPECGATE_OK);
    ASSERT_EQ(specgate_wav_stream_finish(stream, nullptr), SPECGATE_OK);
    specgate_wav_stream_free(stream);
    // The redparam of 1.0 matches the default left in the options above, where viaStream would
    // otherwise use 0.5. Comparing inside EXPECT_TRUE keeps the binary output out of a failure's
    // message.
    EXPECT_TRUE(output == viaStream(bytes, 0, "", -1, 1.0).seen.output);
}

}  // namespace
