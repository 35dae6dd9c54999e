#include "kernels.h"

namespace sse2 {
#include "kernels.inc"
}
