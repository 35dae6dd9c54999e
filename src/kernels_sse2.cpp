#include "kernels.h"

namespace sse2 {
constexpr int nativeBytes = 16;  // one register
constexpr int lastStages = 3;
#include "kernels.inc"
}
