#include "arithmetic/kernels.h"

#include <initializer_list>

namespace specgate {

// The x86 units are built only for x86 targets (CMakeLists.txt), and there
// the build itself requires SSE2 of the machine.
#if defined(__x86_64__) || defined(__i386__)
bool isAvailable(VectorUnit unit)
{
    switch (unit) {
    case VectorUnit::portable:
    case VectorUnit::sse2:
        return true;
    case VectorUnit::avx2:
        return __builtin_cpu_supports("avx2");
    case VectorUnit::wasmSimd128:
        break;
    }
    return false;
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
    case VectorUnit::wasmSimd128:
        break;
    }
    return portable::kernels;
}
}  // namespace
#elif defined(__wasm_simd128__)
// A WebAssembly module with SIMD instructions is refused whole by an engine
// without them: where it runs, they are there.
bool isAvailable(VectorUnit unit)
{
    return unit == VectorUnit::portable || unit == VectorUnit::wasmSimd128;
}

namespace {
const Kernels& kernelsOf(VectorUnit unit)
{
    return unit == VectorUnit::wasmSimd128 ? wasm_simd128::kernels : portable::kernels;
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
    for (VectorUnit unit : {VectorUnit::avx2, VectorUnit::sse2, VectorUnit::wasmSimd128}) {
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
    case VectorUnit::wasmSimd128:
        return "wasm_simd128";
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
