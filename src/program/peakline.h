#pragma once

#include <string>

namespace specgate_program {

// The line printed for a block's peak: the C++ stream's default form of a
// double (6 significant digits, %g), then a newline.
std::string peakLine(double peak);

}  // namespace specgate_program
