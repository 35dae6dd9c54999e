#include "wavfile.h"

#include "errors.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>

WAVFile::WAVFile(const std::string& name, std::int16_t bufferSize)
    : buffer(std::max<std::int16_t>(bufferSize, 0)),
      bufferSize(std::max<std::int16_t>(bufferSize, 0)),
      streamBuffer(64 * 1024),
      bytes(2 * static_cast<std::size_t>(this->bufferSize))
{
    file.rdbuf()->pubsetbuf(streamBuffer.data(), static_cast<std::streamsize>(streamBuffer.size()));
    // A directory opens like a file on Linux but cannot be read as one.
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored))
        throw FileOpenError{name};
    file.open(name, std::ios::binary);
    if (!file)
        throw FileOpenError{name};

    file.read(riffHeader.data(), riffHeader.size());
    file.read(formatPart.data(), formatPart.size());
    file.read(dataHeader.data(), dataHeader.size());
    if (!file)
        throw ShortHeaderError{name};
}

std::int32_t WAVFile::dataSize() const
{
    const auto byte = [this](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(dataHeader[i])); };
    return static_cast<std::int32_t>(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24);
}

void WAVFile::readBlock(std::int32_t position, std::int16_t n)
{
    const std::int16_t count = std::clamp<std::int16_t>(n, 0, bufferSize);
    if (position != streamPosition) {
        file.clear();
        file.seekg(headerSize + 2 * static_cast<std::int64_t>(position));
        endReached = false;
    }

    std::streamsize got = 0;
    if (!endReached) {
        file.read(reinterpret_cast<char*>(bytes.data()), 2 * count);
        got = file.gcount();
        endReached = got < 2 * count;
    }
    streamPosition = static_cast<std::int64_t>(position) + count;

    std::fill(bytes.begin() + got, bytes.end(), 0);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(buffer.data(), bytes.data(), bytes.size());  // the file's order is the machine's
    } else {
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
}

void WAVFile::writeHeader(std::ostream& output) const
{
    output.write(riffHeader.data(), riffHeader.size());
    output.write(formatPart.data(), formatPart.size());
    output.write(dataHeader.data(), dataHeader.size());
}
