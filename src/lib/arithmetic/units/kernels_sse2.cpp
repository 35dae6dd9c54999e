// The block loops on SSE2, every x86-64 processor's vector unit (and, with
// -msse2, the one 32-bit x86 builds require).
#include "arithmetic/kernels.h"

#include <immintrin.h>

namespace specgate_internal {

namespace sse2 {
constexpr int nativeBytes = 16;  // one register

// Two samples as doubles. Left to itself, GCC converts them one at a time;
// SSE2 has no sign extension to 32 bits, so each sample goes to the top half
// of a 32-bit lane and an arithmetic shift brings it down.
[[gnu::always_inline]] inline __m128d samplesAt(const std::int16_t* p)
{
    int pair;
    __builtin_memcpy(&pair, p, sizeof pair);
    const __m128i high = _mm_unpacklo_epi16(_mm_setzero_si128(), _mm_cvtsi32_si128(pair));
    return _mm_cvtepi32_pd(_mm_srai_epi32(high, 16));
}

// Two whole numbers (|v| < 2^31) as samples, saturated to 16 bits: the
// conversion is exact and the signed-saturating pack is the clamp. Integer
// compares instead cost GCC one lane at a time.
[[gnu::always_inline]] inline void storeSaturated(std::int16_t* out, __m128d whole)
{
    const __m128i words = _mm_cvttpd_epi32(whole);
    const int pair = _mm_cvtsi128_si32(_mm_packs_epi32(words, words));
    __builtin_memcpy(out, &pair, sizeof pair);
}

#include "arithmetic/kernels.inc"
}  // namespace sse2

}  // namespace specgate_internal
