#pragma once

#include "arithmetic/kernels.h"
#include "specgate.h"

#include <cstdint>
#include <string>

namespace specgate {

constexpr std::int16_t fileBlockSize = 512;

// The vector unit that a unit of the library's interface names. Throws
// Failure INVALID_ARGUMENT for one this machine lacks.
VectorUnit vectorUnitFor(specgate_unit unit);

// Writes the gated version of the WAV file inName to outName, telling
// options.events of the header and of each block. The order: refusals by
// name, then the input opened (and compared with the peak output), its header
// read, the output opened without emptying it and compared with the input and
// the peak output, locked, and only then emptied. Nothing is created or
// emptied until the input is open and its header read. Failures are thrown
// as Failure (errors.h), or std::bad_alloc; when a run is stopped, or fails
// part way, the output keeps every block before it.
specgate_file_report gateFile(const std::string& inName, const std::string& outName,
                              const specgate_file_options& options);

}  // namespace specgate
