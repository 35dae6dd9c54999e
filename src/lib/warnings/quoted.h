#pragma once

#include <string>

namespace specgate_internal {

// A word of a warning in single quotes: a header's id, a file's name, an
// argument. Header-only, as the program words its own warnings with it too
// and links nothing of the library but its C interface. Built by appending
// (GCC 12 warns, wrongly, of "'" + text).
inline std::string inQuotes(std::string word)
{
    word.insert(word.begin(), '\'');
    word.push_back('\'');
    return word;
}

}  // namespace specgate_internal
