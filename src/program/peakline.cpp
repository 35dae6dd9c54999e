/*
 * Formats a peak through std::to_chars, which ignores the locale, so the decimal separator stays a
 * point.
 */
#include "peakline.h"

#include <charconv>

namespace specgate_program {

std::string peakLine(double peak)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, peak, std::chars_format::general, 6).ptr;
    std::string line(text, end);
    line += '\n';
    return line;
}

}  // namespace specgate_program
