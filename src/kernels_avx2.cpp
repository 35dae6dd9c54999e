// Compiled with -mavx2 alone: FMA would change the rounding of the products.
#include "kernels.h"

#include <immintrin.h>

namespace avx2 {
constexpr int nativeBytes = 32;  // one register

// Four samples as doubles. Left to itself, GCC converts them one at a time.
[[gnu::always_inline]] inline __m256d samplesAt(const std::int16_t* p)
{
    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(four));
}

#include "kernels.inc"
}
