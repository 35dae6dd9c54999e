// The C interface (include/specgate.h) over the internal C++ classes. This is
// the one place where their exceptions become status codes: nothing thrown
// inside may cross into a C caller.

#include "specgate.h"

#include "gate.h"
#include "kernels.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string>

namespace {

// The failure that specgate_last_failure reports, with the storage its
// pointers point into.
struct LastFailure {
    specgate_failure failure{SPECGATE_OK, 0, SPECGATE_NO_FILE, "", ""};
    std::string file;
    std::string message;
};

thread_local LastFailure last;

// Strings are assigned into the thread's buffers, whose capacity only grows;
// a failure to allocate there leaves the message empty rather than throwing.
specgate_status record(specgate_status status, specgate_role role, const std::string& file, int systemError,
                       const std::string& message) noexcept
{
    try {
        last.file = file;
        last.message = message;
    } catch (const std::bad_alloc&) {
        last.file.clear();
        last.message.clear();
    }
    last.failure = {status, systemError, role, last.file.c_str(), last.message.c_str()};
    return status;
}

specgate_status outOfMemory() noexcept
{
    return record(SPECGATE_OUT_OF_MEMORY, SPECGATE_NO_FILE, "", 0, "out of memory");
}

specgate_status invalidArgument(const char* what) noexcept
{
    return record(SPECGATE_INVALID_ARGUMENT, SPECGATE_NO_FILE, "", 0, what);
}

std::optional<VectorUnit> internalUnit(specgate_unit unit)
{
    switch (unit) {
    case SPECGATE_UNIT_BEST:
        return bestVectorUnit();
    case SPECGATE_UNIT_PORTABLE:
        return VectorUnit::portable;
    case SPECGATE_UNIT_SSE2:
        return VectorUnit::sse2;
    case SPECGATE_UNIT_AVX2:
        return VectorUnit::avx2;
    }
    return std::nullopt;
}

}  // namespace

// A stream of samples cut into blocks: the samples of a block not yet
// complete wait in `pending`, zeros after them for the last, short block.
struct specgate_gate {
    specgate_gate(double redparam, VectorUnit unit) : gate(blockSize, redparam, unit) {}

    static constexpr std::int16_t blockSize = SPECGATE_BLOCK_SIZE;
    BlockGate gate;
    std::array<std::int16_t, blockSize> pending{};
    std::size_t pendingCount = 0;
};

extern "C" {

const specgate_failure* specgate_last_failure(void)
{
    return &last.failure;
}

const char* specgate_version(void)
{
    return SPECGATE_VERSION;
}

int specgate_unit_available(specgate_unit unit)
{
    const std::optional<VectorUnit> internal = internalUnit(unit);
    return internal && isAvailable(*internal);
}

specgate_gate* specgate_gate_new(double redparam, specgate_unit unit)
{
    const std::optional<VectorUnit> internal = internalUnit(unit);
    if (!internal || !isAvailable(*internal)) {
        invalidArgument("vector unit not available on this machine");
        return nullptr;
    }
    try {
        return new specgate_gate(redparam, *internal);
    } catch (const std::bad_alloc&) {
        outOfMemory();
        return nullptr;
    }
}

void specgate_gate_free(specgate_gate* gate)
{
    delete gate;
}

size_t specgate_gate_pending(const specgate_gate* gate)
{
    return gate != nullptr ? gate->pendingCount : 0;
}

specgate_status specgate_gate_push(specgate_gate* gate, const int16_t* samples, size_t count, int16_t* gated,
                                   double* peaks, size_t* blocks)
{
    if (gate == nullptr || (count > 0 && samples == nullptr) ||
        ((gate->pendingCount + count) >= specgate_gate::blockSize && (gated == nullptr || peaks == nullptr)))
        return invalidArgument("specgate_gate_push: a null pointer");
    constexpr std::size_t blockSize = specgate_gate::blockSize;
    std::size_t done = 0;
    // First the block that the pending samples began; then whole blocks
    // straight from the caller's samples, without a copy.
    if (gate->pendingCount > 0 && gate->pendingCount + count >= blockSize) {
        const std::size_t taken = blockSize - gate->pendingCount;
        std::copy(samples, samples + taken, gate->pending.begin() + gate->pendingCount);
        samples += taken;
        count -= taken;
        gate->pendingCount = 0;
        peaks[done++] = gate->gate.processBlock(gate->pending.data(), blockSize, gated).peak;
    }
    while (count >= blockSize) {
        peaks[done] = gate->gate.processBlock(samples, blockSize, gated + blockSize * done).peak;
        ++done;
        samples += blockSize;
        count -= blockSize;
    }
    std::copy(samples, samples + count, gate->pending.begin() + gate->pendingCount);
    gate->pendingCount += count;
    if (blocks != nullptr)
        *blocks = done;
    return SPECGATE_OK;
}

specgate_status specgate_gate_finish(specgate_gate* gate, int16_t* gated, double* peaks, size_t* blocks)
{
    if (gate == nullptr || (gate->pendingCount > 0 && (gated == nullptr || peaks == nullptr)))
        return invalidArgument("specgate_gate_finish: a null pointer");
    const std::size_t n = gate->pendingCount;
    if (n > 0) {
        // The transform sees the block padded with zeros; processBlock
        // writes a whole block, of which the caller has room for n.
        std::fill(gate->pending.begin() + n, gate->pending.end(), 0);
        std::array<std::int16_t, specgate_gate::blockSize> out;
        peaks[0] = gate->gate.processBlock(gate->pending.data(), static_cast<int>(n), out.data()).peak;
        std::copy(out.begin(), out.begin() + n, gated);
        gate->pendingCount = 0;
    }
    if (blocks != nullptr)
        *blocks = n > 0 ? 1 : 0;
    return SPECGATE_OK;
}

}  // extern "C"
