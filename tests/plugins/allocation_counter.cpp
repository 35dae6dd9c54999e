/*
 * Calls to the C allocation functions land here, pass through count() and go on to glibc's own
 * entry points, so memory is handled as usual. One flag and one counter serve the whole process,
 * all threads included; a second CountedAllocations alive at once would reset the first one's
 * count.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

// The C library's own allocator, which glibc exports under these names.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* pointer);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> counted{0};

// Must not allocate, since that would come back here through malloc. Both atomics are
// constant-initialised, so calls made before main find them ready.
void count()
{
    if (counting.load(std::memory_order_relaxed))
        counted.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

CountedAllocations::CountedAllocations()
{
    // Cleared before counting starts, so that another thread's allocation in between is not wiped
    // out.
    counted = 0;
    counting = true;
}

CountedAllocations::~CountedAllocations()
{
    counting = false;
}

long CountedAllocations::calls() const
{
    return counted;
}

extern "C" {

void* malloc(std::size_t size)
{
    count();
    return __libc_malloc(size);
}

void free(void* pointer)
{
    // Freeing null releases nothing and is not counted.
    if (pointer != nullptr)
        count();
    __libc_free(pointer);
}

void* calloc(std::size_t count_, std::size_t size)
{
    count();
    return __libc_calloc(count_, size);
}

void* realloc(void* pointer, std::size_t size)
{
    count();
    return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** pointer, std::size_t alignment, std::size_t size)
{
    count();
    // An alignment of 24 passes the first test but not the second, as 24 & 23 is 16.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* memory = __libc_memalign(alignment, size);
    if (memory == nullptr)
        return ENOMEM;
    *pointer = memory;
    return 0;
}

void* valloc(std::size_t size)
{
    count();
    return __libc_valloc(size);
}

void* pvalloc(std::size_t size)
{
    count();
    return __libc_pvalloc(size);
}

}  // extern "C"
