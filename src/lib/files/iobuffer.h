#pragma once

#include <cstddef>

namespace specgate_internal {

// The input is read and the output written this many bytes at a time: one
// system call per 64 blocks of 512 samples. Measured on 10 minutes of 44.1
// kHz mono, reading and writing one block (1 KiB) at a time instead took the
// whole run from 120 to 214 ms (mixed signal) and 142 to 253 ms (dense).
constexpr std::size_t ioBufferSize = 64 * 1024;

}  // namespace specgate_internal
