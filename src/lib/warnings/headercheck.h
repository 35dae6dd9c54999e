#pragma once

#include "specgate.h"

#include <string>
#include <vector>

namespace specgate_internal {

// What the 44 header bytes say, against what the file holds (samplesInFile:
// negative for a pipe or a device), as data.
specgate_header_findings checkHeader(const unsigned char* header, long long samplesInFile);

// The warnings' words, one line each, with the input's name as given: for
// the header, before the run; for the report, after it (findings: null
// when the header's warnings were not given).
std::vector<std::string> headerWarnings(const specgate_header_findings& findings, const std::string& input);
std::vector<std::string> reportWarnings(const specgate_file_report& report,
                                        const specgate_header_findings* findings, const std::string& input);

}  // namespace specgate_internal
