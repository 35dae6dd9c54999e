#include "kernels.h"

#include <immintrin.h>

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

#include "kernels.inc"
}
