#include "arithmetic/kernels.h"

#include <initializer_list>

namespace specgate {

// The x86 units are built only for x86 targets (CMakeLists.txt), and there
// the build itself requires SSE2 of the machine.
#if defined(__x86_64__) || defined(__i386__)
bool isAvailable(VectorUnit unit)
{
    return unit != VectorUnit::avx2 || __builtin_cpu_supports("avx2");
}

namespace {
const Kernels& kernelsOf(VectorUnit unit)
{
    switch (unit) {
    case VectorUnit::sse2:
        return sse2::kernels;
    case VectorUnit::avx2:
        return avx2::kernels;
    case VectorUnit::portable:
        break;
    }
    return portable::kernels;
}
}  // namespace
#else
bool isAvailable(VectorUnit unit)
{
    return unit == VectorUnit::portable;
}

namespace {
const Kernels& kernelsOf(VectorUnit)
{
    return portable::kernels;
}
}  // namespace
#endif

VectorUnit bestVectorUnit()
{
    for (VectorUnit unit : {VectorUnit::avx2, VectorUnit::sse2}) {
        if (isAvailable(unit))
            return unit;
    }
    return VectorUnit::portable;
}

const char* vectorUnitName(VectorUnit unit)
{
    switch (unit) {
    case VectorUnit::portable:
        return "portable";
    case VectorUnit::sse2:
        return "sse2";
    case VectorUnit::avx2:
        return "avx2";
    }
    return "?";
}

const Kernels& kernelsFor(VectorUnit unit)
{
    if (!isAvailable(unit))
        throw VectorUnitUnavailable{};
    return kernelsOf(unit);
}

}  // namespace specgate
