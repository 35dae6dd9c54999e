/*
 * Reads a WAV file as a fixed-size header followed by 16-bit little-endian samples. The
 * constructor loads the header in three parts or throws, so dataSize, header and writeHeader work
 * from memory. Each readBlock call overwrites the one shared buffer and records where the stream
 * should stand, so that consecutive blocks need no seek.
 */
#include "wavfile.h"

#include "errors.h"

#include <algorithm>
#include <bit>
#include <cstring>

// A negative bufferSize becomes 0. bytes is sized from the clamped member, as a negative parameter
// would convert to a huge size_t.
WAVFile::WAVFile(const std::string& name, std::int16_t bufferSize)
    : buffer(std::max<std::int16_t>(bufferSize, 0)),
      bufferSize(std::max<std::int16_t>(bufferSize, 0)),
      file(name),
      bytes(2 * static_cast<std::size_t>(this->bufferSize))
{
    const std::size_t got = file.read(riffHeader.data(), riffHeader.size()) +
                            file.read(formatPart.data(), formatPart.size()) +
                            file.read(dataHeader.data(), dataHeader.size());
    if (got < headerSize)
        throw ShortHeaderError{name};
}

std::int32_t WAVFile::dataSize() const
{
    // Without the unsigned char step, a byte of 0x80 or above could sign-extend over the higher
    // ones.
    const auto byte = [this](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(dataHeader[i])); };
    return static_cast<std::int32_t>(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24);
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
    // A file shorter than the header counts as 0 samples, and an odd last byte is dropped.
    return std::max<std::int64_t>(0, *size - headerSize) / 2;
}

int WAVFile::readBlock(std::int32_t position, std::int16_t n)
{
    const std::int16_t count = std::clamp<std::int16_t>(n, 0, bufferSize);
    if (position != streamPosition)
        file.seek(headerSize + 2 * static_cast<std::int64_t>(position));
    const std::size_t got = file.read(bytes.data(), 2 * static_cast<std::size_t>(count));
    // Advances by count even after a short read.
    streamPosition = static_cast<std::int64_t>(position) + count;

    // Clears to the end of the buffer, beyond count too, so that nothing of an earlier block
    // remains.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), 0);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(buffer.data(), bytes.data(), bytes.size());  // the file's order is the machine's
    } else {
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    // Whole samples only: 5 bytes read give 2.
    return static_cast<int>(got / 2);
}

void WAVFile::writeHeader(std::ostream& output) const
{
    output.write(riffHeader.data(), riffHeader.size());
    output.write(formatPart.data(), formatPart.size());
    output.write(dataHeader.data(), dataHeader.size());
}
