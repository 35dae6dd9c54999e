#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace specgate_internal {

// Numbers of a WAV file, which are little-endian whatever the machine.
inline std::uint32_t littleEndian16(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t littleEndian32(const unsigned char* bytes)
{
    return littleEndian16(bytes) | littleEndian16(bytes + 2) << 16;
}

inline void putLittleEndian16(unsigned char* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<unsigned char>(value & 0xff);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

// count samples from the file's 2 * count bytes.
inline void decodeSamples(const unsigned char* bytes, std::size_t count, std::int16_t* samples)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(samples, bytes, 2 * count);  // the file's order is the machine's
    } else {
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = static_cast<std::int16_t>(littleEndian16(bytes + 2 * i));
    }
}

// count samples as the file's 2 * count bytes.
inline void encodeSamples(const std::int16_t* samples, std::size_t count, unsigned char* bytes)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes, samples, 2 * count);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            putLittleEndian16(bytes + 2 * i, static_cast<std::uint16_t>(samples[i]));
    }
}

}  // namespace specgate_internal
