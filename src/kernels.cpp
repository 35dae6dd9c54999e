#include "kernels.h"

bool isAvailable(VectorUnit unit)
{
    return unit == VectorUnit::sse2 || __builtin_cpu_supports("avx2");
}

VectorUnit bestVectorUnit()
{
    return isAvailable(VectorUnit::avx2) ? VectorUnit::avx2 : VectorUnit::sse2;
}

const Kernels& kernelsFor(VectorUnit unit)
{
    return unit == VectorUnit::avx2 ? avx2::kernels : sse2::kernels;
}
