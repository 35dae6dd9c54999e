#pragma once

#include <cstdint>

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

}  // namespace specgate_internal
