#pragma once

#include "errors.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace specgate_internal {

// The structs of the interface that grow (specgate.h, "Growth"): each begins
// with `size`, the size of the struct in the caller's version of the header.
// firstSize is where the struct's first layout ended, the least size allowed.

// No struct of the interface will come near this size. A larger size is
// no size at all (a struct that was never set, or version 1.1's options,
// which began with a double instead), and is refused before anything
// beyond the caller's struct could be read.
constexpr std::size_t largestGrowableSize = 4096;

// Refuses a struct smaller than its first layout, or larger than any will be.
template <typename Struct>
void checkGrowable(const Struct& given, std::size_t firstSize, const char* name)
{
    const auto refuse = [&](const char* relation, std::size_t bound) {
        throw Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0,
                      std::string(name) + ".size is " + unsignedDecimal(given.size) + relation +
                          unsignedDecimal(bound)};
    };
    if (given.size < firstSize)
        refuse(", less than ", firstSize);
    if (given.size > largestGrowableSize)
        refuse(", more than ", largestGrowableSize);
}

// The fields of the caller's struct that both its size and this library's
// take in; the rest zero. Read only as far as the caller's size.
template <typename Struct>
Struct knownPart(const Struct& given)
{
    Struct read{};
    std::memcpy(&read, &given, std::min(given.size, sizeof read));
    return read;
}

// The caller's struct as this library's version of it: the fields beyond
// the caller's size take their defaults, zero; fields beyond this library's
// must hold theirs, as the library cannot do what they ask.
template <typename Struct>
Struct readGrowable(const Struct& given, std::size_t firstSize, const char* name)
{
    checkGrowable(given, firstSize, name);
    Struct read = knownPart(given);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&given);
    if (std::any_of(bytes + std::min(given.size, sizeof read), bytes + given.size, [](unsigned char b) { return b != 0; }))
        throw Failure{SPECGATE_INVALID_ARGUMENT, "", SPECGATE_NO_FILE, 0,
                      std::string(name) + " sets fields that this version of the library does not have"};
    read.size = sizeof read;
    return read;
}

// Sets the caller's struct, of the caller's size, to `defaults` as far as
// this library's layout goes and to zero beyond it (every later field's
// default); one smaller than the first layout is left for the refusal.
template <typename Struct>
void initGrowable(Struct* given, std::size_t size, const Struct& defaults, std::size_t firstSize)
{
    if (given == nullptr || size < firstSize)
        return;
    auto* bytes = reinterpret_cast<unsigned char*>(given);
    std::memcpy(bytes, &defaults, std::min(size, sizeof defaults));
    if (size > sizeof defaults)
        std::memset(bytes + sizeof defaults, 0, size - sizeof defaults);
    given->size = size;
}

// Writes value's fields to the caller's struct as far as its size goes; the
// rest of it, and its size, stay as they are.
template <typename Struct>
void writeGrowable(Struct& given, const Struct& value)
{
    const std::size_t size = given.size;
    std::memcpy(&given, &value, std::min(size, sizeof value));
    given.size = size;
}

}  // namespace specgate_internal
