#pragma once

#include "hints.h"
#include "kernels.h"

#include <cstdint>
#include <cstdio>
#include <string>

constexpr std::int16_t fileBlockSize = 512;

// The line printed for a block's peak: the C++ stream's default form of a
// double (6 significant digits, %g), then a newline.
std::string peakLine(double peak);

// Writes the gated version of the WAV file inName to outName, printing one
// peak line per block to peakLines (standard output for the program).
// Nothing is created or emptied until the input is open and its header read.
// Failures are thrown (errors.h).
void gateFile(const std::string& inName, const std::string& outName, double redparam,
              std::FILE* peakLines = stdout, VectorUnit unit = bestVectorUnit(), const Hints& hints = Hints());
