/*
 * Chooses the set of block loops for a vector unit. kernelsFor first asks whether the unit is
 * available and only then looks up its table, so the lookup itself does no checking.
 */
#include "kernels.h"

#include <initializer_list>

namespace {

// The x86 units are built only for x86 targets (CMakeLists.txt), and there
// the build itself requires SSE2 of the machine.
#if defined(__x86_64__) || defined(__i386__)
bool hasUnit(VectorUnit unit)
{
    // SSE2 is part of the build's own requirements, so only AVX2 has to be asked of the running
    // processor.
    return unit != VectorUnit::avx2 || __builtin_cpu_supports("avx2");
}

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
#else
bool hasUnit(VectorUnit unit)
{
    return unit == VectorUnit::portable;
}

const Kernels& kernelsOf(VectorUnit)
{
    return portable::kernels;
}
#endif

}  // namespace

bool isAvailable(VectorUnit unit)
{
    return hasUnit(unit);
}

VectorUnit bestVectorUnit()
{
    // The order is the preference: the first available unit wins.
    for (VectorUnit unit : {VectorUnit::avx2, VectorUnit::sse2}) {
        if (isAvailable(unit))
            return unit;
    }
    return VectorUnit::portable;
}

const char* name(VectorUnit unit)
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
    // Running AVX2 loops on a processor without them would end in an illegal instruction.
    if (!isAvailable(unit))
        throw VectorUnitUnavailable{};
    return kernelsOf(unit);
}
