// The block loops on WebAssembly's 128-bit SIMD (-msimd128), two doubles a
// vector as SSE2's: the loops' own vectors already become f64x2, and here,
// as in the SSE2 unit, the two conversions that the compiler would
// otherwise do one lane at a time get the unit's own instructions.
#include "arithmetic/kernels.h"

#include <wasm_simd128.h>

namespace specgate {

namespace wasm_simd128 {
constexpr int nativeBytes = 16;  // one v128
using Pair = double __attribute__((vector_size(16)));

// Two samples as doubles: one 32-bit load, sign-extended to 32-bit lanes,
// the low two converted.
[[gnu::always_inline]] inline Pair samplesAt(const std::int16_t* p)
{
    const v128_t pair = wasm_v128_load32_zero(p);
    return (Pair)wasm_f64x2_convert_low_i32x4(wasm_i32x4_extend_low_i16x8(pair));
}

// Two whole numbers (|v| < 2^31) as samples, saturated to 16 bits: the
// conversion is exact and the signed-saturating narrowing is the clamp.
[[gnu::always_inline]] inline void storeSaturated(std::int16_t* out, Pair whole)
{
    const v128_t words = wasm_i32x4_trunc_sat_f64x2_zero((v128_t)whole);
    wasm_v128_store32_lane(out, wasm_i16x8_narrow_i32x4(words, words), 0);
}

#include "arithmetic/kernels.inc"
}  // namespace wasm_simd128

}  // namespace specgate
