/*
 * Reads a WAV input in two stages: the constructor consumes the 44 header bytes, then readBlock
 * decodes the samples after them into one reused buffer. Sample indexes count from the end of the
 * header, and streamPosition links successive readBlock calls so that sequential reading never
 * seeks.
 */
#include "files/wavfile.h"

#include "errors.h"
#include "files/littleendian.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace specgate {

// A negative size counts as 0. bytes is sized from the clamped member, which must therefore stay
// declared before it.
WAVFile::WAVFile(const std::string& name, std::int16_t bufferSize, const StopOnSignal& stop)
    : buffer(std::max<std::int16_t>(bufferSize, 0)),
      bufferSize(std::max<std::int16_t>(bufferSize, 0)),
      file(name, stop),
      bytes(2 * static_cast<std::size_t>(this->bufferSize))
{
    const std::size_t got = file.read(riffHeader.data(), riffHeader.size()) +
                            file.read(formatPart.data(), formatPart.size()) +
                            file.read(dataHeader.data(), dataHeader.size());
    if (got < headerSize)
        throw Failure{SPECGATE_SHORT_HEADER, name, SPECGATE_INPUT};
}

std::int32_t WAVFile::dataSize() const
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(dataHeader.data());
    // The field lies 40 - 36 = 4 bytes into dataHeader. A size of 2^31 or more comes out negative.
    return static_cast<std::int32_t>(littleEndian32(bytes + (wav::dataSize - wav::dataId)));
}

std::array<char, WAVFile::headerSize> WAVFile::header() const
{
    std::array<char, headerSize> all{};
    auto end = std::copy(riffHeader.begin(), riffHeader.end(), all.begin());
    end = std::copy(formatPart.begin(), formatPart.end(), end);
    std::copy(dataHeader.begin(), dataHeader.end(), end);
    return all;
}

std::optional<std::int64_t> WAVFile::samplesInFile() const
{
    const std::optional<std::int64_t> size = file.regularFileSize();
    if (!size)
        return std::nullopt;
    // An odd last byte is no sample: 47 bytes give 3 / 2 = 1.
    return std::max<std::int64_t>(0, *size - headerSize) / 2;
}

std::int16_t WAVFile::readBlock(std::int32_t position, std::int16_t n)
{
    const std::int16_t count = std::clamp<std::int16_t>(n, 0, bufferSize);
    // Widened first, since doubling a large position would overflow 32 bits.
    if (position != streamPosition)
        file.seek(headerSize + 2 * static_cast<std::int64_t>(position));
    const std::size_t got = file.read(bytes.data(), 2 * static_cast<std::size_t>(count));
    // Counts the samples asked for, even after a short read, so the next block in sequence still
    // needs no seek at the end of a pipe.
    streamPosition = static_cast<std::int64_t>(position) + count;

    // Clears up to the buffer's end, not just count, or samples of an earlier, longer block would
    // remain.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), 0);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(buffer.data(), bytes.data(), bytes.size());  // the file's order is the machine's
    } else {
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = static_cast<std::int16_t>(littleEndian16(&bytes[2 * i]));
    }
    return static_cast<std::int16_t>(got / 2);
}

void WAVFile::writeHeader(OutputFile& output) const
{
    output.append(riffHeader.data(), riffHeader.size());
    output.append(formatPart.data(), formatPart.size());
    output.append(dataHeader.data(), dataHeader.size());
}

}  // namespace specgate
