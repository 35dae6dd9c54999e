#include "peakline.h"

#include <charconv>
#include <cstdio>

namespace specgate {

std::string peakLine(double peak)
{
    char text[32];
#ifdef __cpp_lib_to_chars
    const auto end = std::to_chars(text, text + sizeof text, peak, std::chars_format::general, 6).ptr;
#else
    // The C++ library of emscripten 3.1 has no to_chars for doubles. It is
    // defined as printf's %g in the C locale, the only locale there.
    char* end = text + std::snprintf(text, sizeof text, "%g", peak);
#endif
    std::string line(text, end);
    line += '\n';
    return line;
}

}  // namespace specgate
