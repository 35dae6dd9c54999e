#pragma once

#include <cstddef>
#include <new>
#include <vector>

// An allocator for arrays that start on a 64-byte cache line, so that no
// vector load or store of the block loops straddles two lines.
template <typename T>
struct CacheAligned {
    using value_type = T;
    static constexpr std::align_val_t alignment{64};

    CacheAligned() = default;
    template <typename U>
    CacheAligned(const CacheAligned<U>&) {}

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, alignment); }

    template <typename U>
    bool operator==(const CacheAligned<U>&) const { return true; }
};

template <typename T>
using AlignedVector = std::vector<T, CacheAligned<T>>;
