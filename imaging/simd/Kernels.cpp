// Chooses the table once, from what the processor reports. Each table takes
// the one below it and replaces the kernels its instruction set speeds up.
#include "imaging/simd/KernelSets.h"

namespace simd {

namespace {

    constexpr Kernels kScalar {
        "scalar", false, scalar::gatherRows, scalar::scatterPixels, scalar::gatherPixels,
        scalar::rescaleColours, scalar::smoothColours, scalar::packVYUY
    };

#if defined(VISTARO_SIMD_X86)
    constexpr Kernels kSse2 {
        "sse2", false, scalar::gatherRows, sse2::scatterPixels, sse2::gatherPixels,
        scalar::rescaleColours, scalar::smoothColours, sse2::packVYUY
    };
    constexpr Kernels kSsse3 {
        "ssse3", true, ssse3::gatherRows, sse2::scatterPixels, sse2::gatherPixels,
        scalar::rescaleColours, scalar::smoothColours, sse2::packVYUY
    };
    constexpr Kernels kAvx2 {
        "avx2", true, ssse3::gatherRows, sse2::scatterPixels, sse2::gatherPixels,
        avx2::rescaleColours, avx2::smoothColours, sse2::packVYUY
    };
#endif

    // Tables are appended from the plain one upwards, so the last is the best. The plain table
    // goes in unconditionally, which keeps count at 1 or more.
    struct Available {
        const Kernels* sets[4];
        int count = 0;

        Available()
        {
            sets[count++] = &kScalar;
#if defined(VISTARO_SIMD_X86)
            // Fills in the processor data that the checks below read, in case a static initialiser
            // gets here first.
            __builtin_cpu_init();
            sets[count++] = &kSse2;
            if (__builtin_cpu_supports("ssse3")) {
                sets[count++] = &kSsse3;
                // Nested because the AVX2 table still takes gatherRows from the SSSE3 set, so both
                // features must be present.
                if (__builtin_cpu_supports("avx2")) sets[count++] = &kAvx2;
            }
#endif
        }
    };

    const Available& available()
    {
        // Built by the first call while other threads wait, and only read afterwards, so pointers
        // into it stay valid for callers.
        static const Available sets;
        return sets;
    }

} // namespace

const Kernels& kernels()
{
    static const Kernels& best = *available().sets[available().count - 1];
    return best;
}

const Kernels* const* kernelSets(int* count)
{
    *count = available().count;
    return available().sets;
}

} // namespace simd
