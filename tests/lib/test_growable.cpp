// The structs of the interface that grow (growable.h): read and written
// only as far as the caller's size, older and newer callers alike.

#include "growable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace specgate_internal;

namespace {

// The header's promise for the structs that grow, on a struct of the same
// shape whose first layout ended before its last field: older callers'
// smaller structs, newer callers' larger ones.
struct Grown {
    std::size_t size;
    int first;
    int added;  // a later field: zero by default
};
constexpr std::size_t firstGrownSize = offsetof(Grown, added);

TEST(Growable, GrowingStructsAreReadAndWrittenWithinTheirSize)
{
    // An older caller's struct ends before `added`, whose place holds
    // something else of the caller's: it is not read, and `added` takes its
    // default ...
    Grown older{firstGrownSize, 7, 99};
    const Grown read = readGrowable(older, firstGrownSize, "Grown");
    EXPECT_EQ(read.size, sizeof(Grown));
    EXPECT_EQ(read.first, 7);
    EXPECT_EQ(read.added, 0);

    // ... nor is it written.
    writeGrowable(older, Grown{sizeof(Grown), 8, 9});
    EXPECT_EQ(older.size, firstGrownSize);
    EXPECT_EQ(older.first, 8);
    EXPECT_EQ(older.added, 99);

    // A newer caller's struct has a field beyond `added`: allowed at its
    // default, refused otherwise, as this library cannot do what it asks.
    struct {
        Grown known;
        long long newer;
    } newer{{sizeof newer, 1, 2}, 0};
    EXPECT_EQ(readGrowable(newer.known, firstGrownSize, "Grown").added, 2);
    auto* const newerBytes = reinterpret_cast<unsigned char*>(&newer.newer);
    for (const std::size_t set : {std::size_t{0}, sizeof newer.newer - 1}) {  // its first byte, the struct's last
        newer.newer = 0;
        newerBytes[set] = 1;
        EXPECT_THROW(readGrowable(newer.known, firstGrownSize, "Grown"), Failure) << "byte " << set;
    }

    // Smaller than the first layout, or larger than any struct will be:
    // refused, with what was wrong, the size as the unsigned number it is.
    const std::vector<std::pair<std::size_t, std::string>> refused = {
        {firstGrownSize - 1, ", less than " + std::to_string(firstGrownSize)},
        {SIZE_MAX, ", more than 4096"}};
    for (const auto& [size, relation] : refused) {
        older.size = size;
        try {
            readGrowable(older, firstGrownSize, "Grown");
            ADD_FAILURE() << "a size of " << size << " was taken";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.status, SPECGATE_INVALID_ARGUMENT);
            EXPECT_EQ(failure.file, "");
            EXPECT_EQ(message(failure), "Invalid argument: Grown.size is " + std::to_string(size) + relation);
        }
    }
}

// The largest size a struct may have is taken; one byte more is no size at
// all, refused before anything beyond the caller's struct is read.
TEST(Growable, TheLargestSizeIsTakenAndOneMoreRefused)
{
    struct {
        Grown known;
        unsigned char rest[largestGrowableSize - sizeof(Grown)];
    } largest{};
    static_assert(sizeof largest == largestGrowableSize);
    largest.known = {largestGrowableSize, 3, 4};
    EXPECT_EQ(readGrowable(largest.known, firstGrownSize, "Grown").added, 4);
    largest.known.size = largestGrowableSize + 1;
    try {
        readGrowable(largest.known, firstGrownSize, "Grown");
        ADD_FAILURE() << "a size above the largest was taken";
    } catch (const Failure& failure) {
        EXPECT_EQ(message(failure), "Invalid argument: Grown.size is " + std::to_string(largestGrowableSize + 1) +
                                        ", more than " + std::to_string(largestGrowableSize));
    }
}

// A newer caller's larger struct is set to the defaults as far as this
// library's layout goes, and to zero beyond it, every later field's
// default, whatever it held; its size stays the caller's. One smaller than
// the first layout is left as it is, for the refusal.
TEST(Growable, InitialisedToTheDefaultsAndZeroBeyond)
{
    struct {
        Grown known;
        long long newer[2];
    } newer;
    std::memset(&newer, 0xa5, sizeof newer);
    initGrowable(&newer.known, sizeof newer, Grown{sizeof(Grown), 5, 6}, firstGrownSize);
    EXPECT_EQ(newer.known.size, sizeof newer);
    EXPECT_EQ(newer.known.first, 5);
    EXPECT_EQ(newer.known.added, 6);
    EXPECT_EQ(newer.newer[0], 0);
    EXPECT_EQ(newer.newer[1], 0);

    Grown older;
    std::memset(&older, 0xa5, sizeof older);
    initGrowable(&older, firstGrownSize, Grown{sizeof(Grown), 5, 6}, firstGrownSize);
    EXPECT_EQ(older.size, firstGrownSize);
    EXPECT_EQ(older.first, 5);
    EXPECT_EQ(older.added, static_cast<int>(0xa5a5a5a5));  // beyond the caller's struct: not written

    const Grown untouched = older;
    initGrowable(&older, firstGrownSize - 1, Grown{sizeof(Grown), 8, 9}, firstGrownSize);
    EXPECT_EQ(std::memcmp(&older, &untouched, sizeof older), 0);
}

}  // namespace
