#pragma once

namespace specgate_internal::wav {

// The canonical 44-byte header of a 16-bit PCM WAV file, by the offset of
// each field: the WAV stream (stream/wavstream.h) takes the data size from
// it, and the header check (warnings/headercheck.cpp) compares the rest
// with the canonical values. Numbers are little-endian.
constexpr int riffId = 0;          // "RIFF", as each id 4 bytes
constexpr int riffSize = 4;        // the file's size - 8, 32-bit
constexpr int waveId = 8;          // "WAVE"
constexpr int fmtId = 12;          // "fmt "
constexpr int fmtSize = 16;        // 16, the fmt chunk's size, 32-bit
constexpr int formatTag = 20;      // 1 (PCM), 16-bit
constexpr int channels = 22;       // 16-bit
constexpr int sampleRate = 24;     // 32-bit
constexpr int byteRate = 28;       // 32-bit
constexpr int blockAlign = 32;     // 16-bit
constexpr int bitsPerSample = 34;  // 16, 16-bit
constexpr int dataId = 36;         // "data"
constexpr int dataSize = 40;       // the samples' length in bytes, 32-bit
constexpr int headerSize = 44;     // where the first sample lies

}  // namespace specgate_internal::wav
