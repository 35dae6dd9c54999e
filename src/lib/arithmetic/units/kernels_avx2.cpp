// The block loops on AVX2, chosen at run time where the processor has it.
// Compiled with -mavx2 alone: FMA would change the rounding of the products.
#include "arithmetic/kernels.h"

#include <immintrin.h>

namespace specgate_internal {

namespace avx2 {
constexpr int nativeBytes = 32;  // one register

// Four samples as doubles. Left to itself, GCC converts them one at a time.
[[gnu::always_inline]] inline __m256d samplesAt(const std::int16_t* p)
{
    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(four));
}

// Four whole numbers (|v| < 2^31) as samples, saturated to 16 bits: the
// conversion is exact and the signed-saturating pack is the clamp.
[[gnu::always_inline]] inline void storeSaturated(std::int16_t* out, __m256d whole)
{
    const __m128i words = _mm256_cvttpd_epi32(whole);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(words, words));
}

#include "arithmetic/kernels.inc"
}  // namespace avx2

}  // namespace specgate_internal
