#pragma once

// Where the hot loops of the analysis also come in an AVX2 build, chosen at
// run time (HopKernels::hasWide), and the attribute that puts their shared
// bodies inside each build.

#if (defined (__GNUC__) || defined (__clang__)) && defined (__x86_64__)
 #define LUMAVERA_WIDE_KERNELS 1
#else
 #define LUMAVERA_WIDE_KERNELS 0
#endif

#if defined (__GNUC__) || defined (__clang__)
 #define LUMAVERA_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define LUMAVERA_ALWAYS_INLINE inline
#endif
