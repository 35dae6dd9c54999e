#pragma once

#include <cstdint>
#include <ostream>
#include <string>

constexpr std::int16_t blockSize = 512;

// Gates one block: transforms samples[0..n) (zero-padded to N points) to the
// frequency domain, prints the peak magnitude of bins 0..N/2-1 on standard
// output, clears every bin whose magnitude is below 10 * redparam, transforms
// back and appends the n resulting samples to output, little-endian.
void processBlock(std::ostream& output, const std::int16_t* samples, std::int16_t N, std::int16_t n,
                  double redparam);

// Writes the gated version of the WAV file inName to outName, one peak line
// per block on standard output. Failures are thrown (see errors.h).
void gateFile(const std::string& inName, const std::string& outName, double redparam);
