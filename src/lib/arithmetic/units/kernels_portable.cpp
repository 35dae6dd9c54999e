// The block loops on plain 16-byte GCC/Clang vectors, for every machine:
// the compiler maps them to the target's own vector unit (NEON on aarch64)
// or to scalar code. The only unit on targets other than x86; built on x86
// too, so that its results are tested beside SSE2 and AVX2 everywhere.
#include "arithmetic/kernels.h"

namespace specgate_internal {

namespace portable {
constexpr int nativeBytes = 16;
using Pair = double __attribute__((vector_size(16)));

// Two samples as doubles.
[[gnu::always_inline]] inline Pair samplesAt(const std::int16_t* p)
{
    return Pair{static_cast<double>(p[0]), static_cast<double>(p[1])};
}

// Two whole numbers as samples, clamped to 16 bits.
[[gnu::always_inline]] inline void storeSaturated(std::int16_t* out, Pair whole)
{
    for (int lane = 0; lane < 2; ++lane) {
        const double v = whole[lane];
        out[lane] = static_cast<std::int16_t>(v > 32767.0 ? 32767.0 : v < -32768.0 ? -32768.0 : v);
    }
}

#include "arithmetic/kernels.inc"
}  // namespace portable

}  // namespace specgate_internal
