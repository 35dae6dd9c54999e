#pragma once

// Counts the calls of the C allocator (malloc, free and the rest, which
// operator new and delete call too) that this process makes while a
// CountedAllocations is alive: the test program defines them, in front of
// the C library's.

class CountedAllocations {
public:
    CountedAllocations();
    ~CountedAllocations();
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;

    long calls() const;
};
