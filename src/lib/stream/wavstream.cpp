/*
 * Turns the bytes of a WAV file, pushed in pieces, into gated blocks handed to the caller's
 * callbacks. Bytes first complete the header, whose declared size then bounds how much data is
 * taken; the rest is decoded into one block buffer, which goes through the gate each time it
 * fills. Ending the input supplies the declared samples that did not come as zeros and flushes a
 * short last block. Both phases share the fill count and the block count, from which the remaining
 * samples are worked out.
 */
#include "stream/wavstream.h"

#include "errors.h"
#include "files/littleendian.h"
#include "warnings/headercheck.h"

#include <algorithm>
#include <limits>

namespace specgate_internal {

WAVStream::WAVStream(double redparam, VectorUnit unit, Clipping clipping, std::string input,
                     std::optional<std::int64_t> inputBytes, WAVStreamEvents events)
    : input(std::move(input)),
      inputBytes(inputBytes),
      events(std::move(events)),
      gate(fileBlockSize, redparam, unit, clipping),
      samples(fileBlockSize),
      gated(fileBlockSize)
{
}

void WAVStream::refuseEnded() const
{
    if (ended)
        throw Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0, "the stream has ended"};
}

void WAVStream::push(const unsigned char* bytes, std::size_t count)
{
    refuseEnded();
    // Between two parts of finishPart `ended` is clear, so this flag is what refuses a push there.
    if (finishing)
        throw Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0, "the stream is finishing"};
    // Set before any event is told, so a callback that calls push or finish on this same stream is
    // refused too.
    ended = true;
    // Advances bytes and count past what the header took, so takeSamples sees just the remainder,
    // or nothing while the header is incomplete.
    takeHeaderBytes(bytes, count);
    takeSamples(bytes, count);
    ended = false;
}

void WAVStream::takeHeaderBytes(const unsigned char*& bytes, std::size_t& count)
{
    if (headerFilled == header.size())
        return;
    const std::size_t part = std::min(count, header.size() - headerFilled);
    std::copy(bytes, bytes + part, header.begin() + static_cast<std::ptrdiff_t>(headerFilled));
    headerFilled += part;
    bytes += part;
    count -= part;
    if (headerFilled < header.size())
        return;

    // As a regular file's: the whole samples after the header.
    const long long samplesInFile = inputBytes ? std::max<std::int64_t>(0, *inputBytes - wav::headerSize) / 2 : -1;
    // With 1045 input bytes the count passed is (1045 - 44) / 2 = 500; -1 stands for an unknown
    // length.
    findings = checkHeader(header.data(), samplesInFile);
    // Even by construction: a data size of 101 declares 50 samples, so 100 bytes are taken. Set
    // before the header event, so that outputBytes already answers inside it.
    dataBytes = 2 * findings.declared;
    if (events.header && events.header(header, findings))
        throw Failure{SPECGATE_STOPPED};
    if (events.warning) {
        for (const std::string& text : headerWarnings(findings, input))
            events.warning(text);
    }
}

void WAVStream::takeSamples(const unsigned char* bytes, std::size_t count)
{
    std::size_t left = static_cast<std::size_t>(std::min<std::int64_t>(dataBytes - taken, count));
    taken += static_cast<std::int64_t>(left);
    while (left > 0) {
        // A push of 3 bytes decodes one sample and keeps the third byte here; the next push's
        // first byte completes it.
        if (lowByte) {
            const unsigned char split[2] = {*lowByte, bytes[0]};
            decodeSamples(split, 1, samples.data() + filled++);
            lowByte.reset();
            ++bytes;
            --left;
        } else if (left == 1) {
            lowByte = bytes[0];
            return;
        } else {
            // At least 1, since left is 2 or more and a full block is gated at once, so the loop
            // always advances.
            const std::size_t whole = std::min<std::size_t>(left / 2, fileBlockSize - filled);
            decodeSamples(bytes, whole, samples.data() + filled);
            filled = static_cast<std::int16_t>(filled + whole);
            bytes += 2 * whole;
            left -= 2 * whole;
        }
        if (filled == fileBlockSize)
            gateBlock(fileBlockSize);
    }
}

void WAVStream::gateBlock(std::int16_t validSamples)
{
    const BlockGate::Result done = gate.processBlock(samples.data(), validSamples, gated.data());
    report.clipped += done.clippedSamples;
    ++report.blocks;
    filled = 0;
    if (events.block && events.block(gated.data(), validSamples, done.peak))
        throw Failure{SPECGATE_STOPPED};
}

FileRunReport WAVStream::finish()
{
    std::optional<FileRunReport> done;
    while (!(done = finishPart(std::numeric_limits<std::int64_t>::max())))
        ;
    return *done;
}

std::optional<FileRunReport> WAVStream::finishPart(std::int64_t blocks)
{
    refuseEnded();
    ended = true;
    // Once only: a second run would add the waiting low byte again.
    if (!finishing)
        endInput();
    // The second condition flushes a partial block when no declared samples are left to add.
    for (std::int64_t gatedNow = 0; samplesLeft() > 0 || filled > 0; ++gatedNow) {
        // A limit of 0 or less still gates one block, so repeated calls come to an end.
        if (gatedNow == std::max<std::int64_t>(blocks, 1)) {
            ended = false;
            return std::nullopt;
        }
        // These zeros are declared samples and count as valid; the padding below does not.
        const auto zeros = static_cast<std::int16_t>(std::min<std::int64_t>(samplesLeft(), fileBlockSize - filled));
        std::fill(samples.begin() + filled, samples.begin() + filled + zeros, 0);
        filled = static_cast<std::int16_t>(filled + zeros);
        const std::int16_t valid = filled;
        // The transform sees a short last block padded with zeros.
        std::fill(samples.begin() + filled, samples.end(), 0);
        gateBlock(valid);
    }
    // ended stays set, for good: a finished stream takes nothing more.
    if (events.warning) {
        const specgate_file_report said{sizeof(specgate_file_report), report.blocks, report.declared, report.missing,
                                        report.clipped};
        for (const std::string& text : reportWarnings(said, &findings, input))
            events.warning(text);
    }
    return report;
}

void WAVStream::endInput()
{
    if (headerFilled < header.size())
        throw Failure{SPECGATE_SHORT_HEADER, input, SPECGATE_INPUT};
    finishing = true;
    report.declared = static_cast<std::int32_t>(findings.declared);
    // With 4 samples declared and 5 bytes taken, 2 are missing, though the first of them keeps its
    // low byte.
    report.missing = static_cast<std::int32_t>(findings.declared - taken / 2);
    // A last odd byte is a sample's low byte, and the sample counts as
    // missing; every other sample not supplied is a zero.
    if (lowByte)
        samples[filled++] = *lowByte;
}

std::int64_t WAVStream::samplesLeft() const
{
    // Goes negative after a short last block, which counts as a whole one; finishPart's loop
    // therefore tests for more than 0.
    return findings.declared - (static_cast<std::int64_t>(report.blocks) * fileBlockSize + filled);
}

std::optional<std::int64_t> WAVStream::outputBytes() const
{
    if (headerFilled < header.size())
        return std::nullopt;
    return wav::headerSize + dataBytes;
}

std::int64_t WAVStream::bytesWanted() const
{
    // The data size is unknown until the header is in, so a reader has to ask again after it.
    if (headerFilled < header.size())
        return static_cast<std::int64_t>(header.size() - headerFilled);
    return dataBytes - taken;
}

}  // namespace specgate_internal
