// Compiled with -mavx2 alone: FMA would change the rounding of the products.
#include "kernels.h"

namespace avx2 {
#include "kernels.inc"
}
