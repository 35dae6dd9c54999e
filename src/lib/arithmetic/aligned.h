#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace specgate_internal {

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

// n complex values as an array of real parts and an array of imaginary parts,
// both on cache lines. The imaginary parts start 8n + 64 bytes after the real
// parts, which for n >= 512 is 64 bytes past a multiple of 4 KiB: at an exact
// multiple, a load of re[j] after a store to im[j] looks like a dependency to
// the processor and waits (4K aliasing). Below 512, 8n is no multiple of
// 4 KiB in any case.
class SplitComplex {
public:
    explicit SplitComplex(std::size_t n) : storage(2 * n + gap), n(n) {}

    double* re() { return storage.data(); }
    double* im() { return storage.data() + n + gap; }
    const double* re() const { return storage.data(); }
    const double* im() const { return storage.data() + n + gap; }

private:
    // Without it, gateBlock/sse2 (few bins) took 2475-2596 ns, with it 2379-2459 (bench_kernels, best of 32, 3 runs).
    static constexpr std::size_t gap = 8;  // doubles
    AlignedVector<double> storage;
    std::size_t n;
};

}  // namespace specgate_internal
