#pragma once

#include "files/inputfile.h"
#include "files/outputfile.h"
#include "files/wavlayout.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace specgate {

// The input WAV file: a 44-byte header, of which only the data size field is
// read, followed by signed 16-bit little-endian samples. The header is carried
// through unchanged; nothing in it is validated.
class WAVFile {
public:
    static constexpr int headerSize = wav::headerSize;

    // Throws Failure: FILE_OPEN_ERROR when the file cannot be opened for
    // reading, READ_ERROR when reading the header fails and SHORT_HEADER when
    // the file holds fewer than 44 bytes. stop is asked when a signal
    // interrupts a wait for the input.
    WAVFile(const std::string& name, std::int16_t bufferSize, const StopOnSignal& stop = {});

    // The header's data size field (wav::dataSize), signed.
    std::int32_t dataSize() const;
    // The number of samples the header declares (data size / 2, toward zero).
    std::int32_t sampleCount() const { return dataSize() / 2; }
    // The 44 header bytes as read.
    std::array<char, headerSize> header() const;
    // The open file's device, inode and type.
    struct stat status() const { return file.status(); }
    // How many samples a regular file holds after its header; none for a pipe
    // or a device, whose length is known only at its end.
    std::optional<std::int64_t> samplesInFile() const;

    // Fills the buffer with min(n, bufferSize) samples from sample index
    // `position` on, and returns how many of them the file supplied. The
    // samples it does not supply read as zeros, and so does the rest of the
    // buffer. Throws Failure READ_ERROR when a read fails.
    std::int16_t readBlock(std::int32_t position, std::int16_t n);
    const std::int16_t* samples() const { return buffer.data(); }

    // Appends the 44 header bytes, as read, to output.
    void writeHeader(OutputFile& output) const;

private:
    std::vector<std::int16_t> buffer;
    std::int16_t bufferSize;
    InputFile file;
    // The header in the three parts that the file's reads fill: the RIFF
    // chunk's id and size, the WAVE id with the fmt chunk, the data chunk's
    // id and size.
    std::array<char, wav::waveId - wav::riffId> riffHeader{};
    std::array<char, wav::dataId - wav::waveId> formatPart{};
    std::array<char, wav::headerSize - wav::dataId> dataHeader{};
    std::vector<unsigned char> bytes;  // one block as read, before decoding
    // The sample index the file stands at, so that reading the next block
    // needs no seek (and works on pipes).
    std::int64_t streamPosition = 0;
};

}  // namespace specgate
