#pragma once

#include <cstddef>

// The input is read and the output written this many bytes at a time: one
// system call per 128 blocks of 512 samples.
constexpr std::size_t ioBufferSize = 64 * 1024;
