#include "kernels.h"

namespace sse2 {
constexpr int nativeBytes = 16;  // one register
#include "kernels.inc"
}
