// The structs of the interface that grow (growable.h): read and written
// only as far as the caller's size, older and newer callers alike.

#include "growable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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
    newer.newer = 1;
    EXPECT_THROW(readGrowable(newer.known, firstGrownSize, "Grown"), Failure);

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

}  // namespace
