#pragma once

#include "specgate.h"

#include "arithmetic/gate.h"
#include "files/gatefile.h"
#include "files/wavlayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace specgate_internal {

// What a WAV stream tells as it goes. Each may be empty; true from one
// stops the stream (Failure STOPPED, thrown out of push or finish).
struct WAVStreamEvents {
    // Once the 44 header bytes are in, before anything else is told.
    std::function<bool(const std::array<unsigned char, wav::headerSize>& header,
                       const specgate_header_findings& findings)>
        header;
    // Each block's gated samples (count of them: fewer than a block only for
    // the last) and its peak.
    std::function<bool(const std::int16_t* gated, std::int16_t count, double peak)> block;
    // Each of the program's warnings about the header (after the header
    // event) and at the end of the run (in finish, after the last block).
    // Only when it is set are they worded.
    std::function<void(const std::string& text)> warning;
};

// The file rules of the whole-file gate, on bytes that come in pieces of any
// size, without I/O: the 44 header bytes, of which the data size (bytes
// 40-43, signed, halved toward zero, none when negative) is what the run
// takes; the samples, 16-bit little-endian, a last odd byte as a sample's
// low byte; bytes past the declared data left out; the declared samples not
// supplied gated as zeros at the end.
class WAVStream {
public:
    // input: the input's name as given, for the warnings and the short
    // header's failure; inputBytes: its whole length, where known.
    WAVStream(double redparam, VectorUnit unit, Clipping clipping, std::string input,
              std::optional<std::int64_t> inputBytes, WAVStreamEvents events);

    // Takes the next count bytes of the file and tells the events of all
    // that they complete. Throws Failure: STOPPED when an event says so,
    // INVALID_ARGUMENT once the stream has ended.
    void push(const unsigned char* bytes, std::size_t count);
    // The end of the input: the declared samples not supplied, as zeros,
    // the last short block, the end of the run's warnings. Throws Failure
    // SHORT_HEADER when fewer than 44 bytes came, and as push.
    FileRunReport finish();
    // finish a part at a time, for a caller that hands the output on
    // between calls: ends the input and gates at most `blocks` blocks (at
    // least one) of what is left. The report once all is gated and told,
    // none while more is left, and then it is called again. push is
    // refused from the first call on.
    std::optional<FileRunReport> finishPart(std::int64_t blocks);

    // The whole output's length, once the header is in.
    std::optional<std::int64_t> outputBytes() const;
    // How many more bytes the run takes: the rest of the header, or of the
    // declared data. A reader need read no further (bytes past it are left
    // out), and one that reads a block's worth at a time sees each block
    // gated as soon as its bytes come.
    std::int64_t bytesWanted() const;

private:
    void takeHeaderBytes(const unsigned char*& bytes, std::size_t& count);
    void takeSamples(const unsigned char* bytes, std::size_t count);
    void gateBlock(std::int16_t validSamples);
    // Refuses a stream that has ended: finished, failed or stopped.
    void refuseEnded() const;
    // Takes the end of the input into the report and the last block.
    void endInput();
    // The declared samples not yet given to a block.
    std::int64_t samplesLeft() const;

    std::string input;
    std::optional<std::int64_t> inputBytes;
    WAVStreamEvents events;
    BlockGate gate;

    std::array<unsigned char, wav::headerSize> header{};
    std::size_t headerFilled = 0;
    specgate_header_findings findings{};
    // The data bytes the run takes, of which `taken` have come.
    std::int64_t dataBytes = 0;
    std::int64_t taken = 0;
    // A sample's low byte that waits for its high byte.
    std::optional<unsigned char> lowByte;

    std::vector<std::int16_t> samples;  // the block being filled, of which `filled` have come
    std::int16_t filled = 0;
    std::vector<std::int16_t> gated;
    FileRunReport report;
    // From finish's first part on: the input has ended.
    bool finishing = false;
    // Set while a call works and cleared when it ends well, so that a call
    // that failed or was stopped part way leaves the stream ended.
    bool ended = false;
};

}  // namespace specgate_internal
