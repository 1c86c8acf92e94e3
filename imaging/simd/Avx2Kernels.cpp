// AVX2 versions: the colour loops of ColourLoops.h built for 256-bit vectors.
// This file alone is compiled with -mavx2 (see imaging/CMakeLists.txt) and
// runs only where the processor reports AVX2.
#define VISTARO_SIMD_NS avx2
#include "imaging/simd/ColourLoops.h"
