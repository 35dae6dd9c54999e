// Compiled with -mavx2 alone: FMA would change the rounding of the products.
#include "kernels.h"

namespace avx2 {
constexpr int nativeBytes = 32;  // one register
#include "kernels.inc"
}
