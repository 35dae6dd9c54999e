// The library's C interface: the one place where the failures thrown inside
// become status codes and messages.
#include "specgate.h"

#include "errors.h"
#include "gate.h"
#include "gatefile.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

namespace {

struct LastFailure {
    Failure failure{SPECGATE_OK};
    std::string text;
    specgate_failure shown{SPECGATE_OK, 0, SPECGATE_NO_FILE, "", ""};
};

thread_local LastFailure last;

specgate_status fail(const Failure& failure)
{
    last.failure = failure;
    last.text = message(failure);
    last.shown = {failure.status, failure.systemError, failure.role, last.failure.name.c_str(), last.text.c_str()};
    return failure.status;
}

template <typename Work>
specgate_status guarded(Work work)
{
    try {
        work();
        return SPECGATE_OK;
    } catch (const Failure& failure) {
        return fail(failure);
    } catch (const std::bad_alloc&) {
        return fail(Failure{SPECGATE_OUT_OF_MEMORY});
    }
}

}  // namespace

// A stream of samples cut into blocks: the samples of a block not yet
// complete wait in `pending`, then zeros for the last, short block.
struct specgate_gate {
    static constexpr std::int16_t blockSize = SPECGATE_BLOCK_SIZE;

    specgate_gate(double redparam, VectorUnit unit) : gate(blockSize, redparam, unit) {}

    // The first block that the pending samples began, then whole blocks
    // straight from the caller's samples, without a copy.
    std::size_t push(const std::int16_t* samples, std::size_t count, std::int16_t* gated, double* peaks)
    {
        std::size_t done = 0;
        if (pendingCount > 0 && pendingCount + count >= blockSize) {
            const std::size_t taken = blockSize - pendingCount;
            std::copy(samples, samples + taken, pending.begin() + pendingCount);
            samples += taken;
            count -= taken;
            pendingCount = 0;
            peaks[done++] = gate.processBlock(pending.data(), blockSize, gated).peak;
        }
        for (; count >= blockSize; samples += blockSize, count -= blockSize, ++done)
            peaks[done] = gate.processBlock(samples, blockSize, gated + blockSize * done).peak;
        std::copy(samples, samples + count, pending.begin() + pendingCount);
        pendingCount += count;
        return done;
    }

    std::size_t finish(std::int16_t* gated, double* peaks)
    {
        const std::size_t n = pendingCount;
        if (n == 0)
            return 0;
        // The transform sees the block padded with zeros; processBlock
        // writes a whole block, of which the caller has room for n.
        std::fill(pending.begin() + n, pending.end(), 0);
        std::array<std::int16_t, blockSize> out;
        peaks[0] = gate.processBlock(pending.data(), static_cast<int>(n), out.data()).peak;
        std::copy(out.begin(), out.begin() + n, gated);
        pendingCount = 0;
        return 1;
    }

    BlockGate gate;
    std::array<std::int16_t, blockSize> pending{};
    std::size_t pendingCount = 0;
};

const specgate_failure* specgate_last_failure(void)
{
    return &last.shown;
}

const char* specgate_version(void)
{
    return SPECGATE_VERSION;
}

void specgate_file_options_init(specgate_file_options* options)
{
    *options = {1.0, SPECGATE_UNIT_BEST, -1, 0, nullptr};
}

specgate_status specgate_gate_file(const char* input, const char* output, const specgate_file_options* options,
                                   specgate_file_report* report)
{
    if (input == nullptr || output == nullptr || options == nullptr)
        return fail(Failure{SPECGATE_INVALID_ARGUMENT});
    return guarded([&] {
        const specgate_file_report done = gateFile(input, output, *options);
        if (report != nullptr)
            *report = done;
    });
}

int specgate_unit_available(specgate_unit unit)
{
    // A question, not a failure: the last failure stays as it was.
    try {
        vectorUnitFor(unit);
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

specgate_gate* specgate_gate_new(double redparam, specgate_unit unit)
{
    specgate_gate* gate = nullptr;
    guarded([&] { gate = new specgate_gate(redparam, vectorUnitFor(unit)); });
    return gate;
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
        (gate->pendingCount + count >= SPECGATE_BLOCK_SIZE && (gated == nullptr || peaks == nullptr)))
        return fail(Failure{SPECGATE_INVALID_ARGUMENT});
    const std::size_t done = gate->push(samples, count, gated, peaks);
    if (blocks != nullptr)
        *blocks = done;
    return SPECGATE_OK;
}

specgate_status specgate_gate_finish(specgate_gate* gate, int16_t* gated, double* peaks, size_t* blocks)
{
    if (gate == nullptr || (gate->pendingCount > 0 && (gated == nullptr || peaks == nullptr)))
        return fail(Failure{SPECGATE_INVALID_ARGUMENT});
    const std::size_t done = gate->finish(gated, peaks);
    if (blocks != nullptr)
        *blocks = done;
    return SPECGATE_OK;
}
