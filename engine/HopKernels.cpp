#include "engine/HopKernels.h"

#include "engine/FastLog1p.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

#if (defined (__GNUC__) || defined (__clang__)) && defined (__x86_64__)
 #define LUMAVERA_WIDE_KERNELS 1
 #include <immintrin.h>
#else
 #define LUMAVERA_WIDE_KERNELS 0
#endif

#if defined (__GNUC__) || defined (__clang__)
 #define LUMAVERA_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define LUMAVERA_ALWAYS_INLINE inline
#endif

namespace lumavera
{

namespace
{
    // The sums below add in a fixed order of interleaved lanes, so equal
    // spectra give equal sums on every path; the vector code spells the
    // lanes out because compilers vectorise such loops badly.

    /** Sum of v[lo..hi - 1] (or of its squares) in four interleaved lanes:
        lane l sums v[lo + l], v[lo + l + 4], ...; then (l0 + l1) + (l2 + l3),
        then the elements past the last whole group of four, in order. */
    template <bool squares>
    LUMAVERA_ALWAYS_INLINE float sumRangeOf (const float* v, int lo, int hi) noexcept
    {
        int k = lo;
        float sum = 0.0f;

       #if defined (__SSE2__)
        if (hi - lo >= 4)
        {
            __m128 lanes = _mm_setzero_ps();

            for (; k + 4 <= hi; k += 4)
            {
                const __m128 x = _mm_loadu_ps (v + k);
                lanes = _mm_add_ps (lanes, squares ? _mm_mul_ps (x, x) : x);
            }

            const __m128 pairs = _mm_add_ps (lanes, _mm_shuffle_ps (lanes, lanes, _MM_SHUFFLE (2, 3, 0, 1))); // l0 + l1, .., l2 + l3, ..
            sum = _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_movehl_ps (pairs, pairs)));
        }
       #else
        float l[4] = {};

        for (; k + 4 <= hi; k += 4)
            for (int j = 0; j < 4; ++j)
                l[j] += squares ? v[k + j] * v[k + j] : v[k + j];

        sum = (l[0] + l[1]) + (l[2] + l[3]);
       #endif

        for (; k < hi; ++k)
            sum += squares ? v[k] * v[k] : v[k];

        return sum;
    }

    /** The sum of the squares of a[lo..hi - 1] and the sum of b[lo..hi - 1],
        each as sumRangeOf gives it, in one pass so the two chains of adds
        run side by side. */
    LUMAVERA_ALWAYS_INLINE void sumSquaresAndSum (const float* a, const float* b, int lo, int hi,
                                                  float& squaresOfA, float& sumOfB) noexcept
    {
       #if defined (__SSE2__)
        int k = lo;
        float sa = 0.0f, sb = 0.0f;

        if (hi - lo >= 4)
        {
            __m128 la = _mm_setzero_ps(), lb = _mm_setzero_ps();

            for (; k + 4 <= hi; k += 4)
            {
                const __m128 x = _mm_loadu_ps (a + k);
                la = _mm_add_ps (la, _mm_mul_ps (x, x));
                lb = _mm_add_ps (lb, _mm_loadu_ps (b + k));
            }

            const __m128 pa = _mm_add_ps (la, _mm_shuffle_ps (la, la, _MM_SHUFFLE (2, 3, 0, 1)));
            const __m128 pb = _mm_add_ps (lb, _mm_shuffle_ps (lb, lb, _MM_SHUFFLE (2, 3, 0, 1)));
            sa = _mm_cvtss_f32 (_mm_add_ss (pa, _mm_movehl_ps (pa, pa)));
            sb = _mm_cvtss_f32 (_mm_add_ss (pb, _mm_movehl_ps (pb, pb)));
        }

        for (; k < hi; ++k)
        {
            sa += a[k] * a[k];
            sb += b[k];
        }

        squaresOfA = sa;
        sumOfB = sb;
       #else
        squaresOfA = sumRangeOf<true> (a, lo, hi);
        sumOfB = sumRangeOf<false> (b, lo, hi);
       #endif
    }

    /** The eight lanes of each sum added in order 0..7, the same in every
        kernel so that their results stay bit-equal. */
    LUMAVERA_ALWAYS_INLINE void addLanesInOrder (const float* l, const float* m, float& sum, float& weightedSum) noexcept
    {
        sum = 0.0f;
        weightedSum = 0.0f;

        for (int j = 0; j < 8; ++j)
        {
            sum += l[j];
            weightedSum += m[j];
        }
    }

    /** Sums of v[0..n - 1] and of v[k] x w[k] in eight interleaved lanes,
        the lanes then added in order 0..7 (n a multiple of 8). */
    template <bool wide>
    LUMAVERA_ALWAYS_INLINE void sumEightLanes (const float* v, const float* w, int n, float& sum, float& weightedSum) noexcept;

   #if defined (__SSE2__)
    template <>
    LUMAVERA_ALWAYS_INLINE void sumEightLanes<false> (const float* v, const float* w, int n, float& sum, float& weightedSum) noexcept
    {
        __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps(), weightedLo = _mm_setzero_ps(), weightedHi = _mm_setzero_ps();

        for (int k = 0; k < n; k += 8)
        {
            const __m128 a = _mm_loadu_ps (v + k), b = _mm_loadu_ps (v + k + 4);
            lo = _mm_add_ps (lo, a);
            hi = _mm_add_ps (hi, b);
            weightedLo = _mm_add_ps (weightedLo, _mm_mul_ps (a, _mm_loadu_ps (w + k)));
            weightedHi = _mm_add_ps (weightedHi, _mm_mul_ps (b, _mm_loadu_ps (w + k + 4)));
        }

        alignas (16) float l[8], m[8];
        _mm_store_ps (l, lo);
        _mm_store_ps (l + 4, hi);
        _mm_store_ps (m, weightedLo);
        _mm_store_ps (m + 4, weightedHi);
        addLanesInOrder (l, m, sum, weightedSum);
    }
   #else
    template <>
    LUMAVERA_ALWAYS_INLINE void sumEightLanes<false> (const float* v, const float* w, int n, float& sum, float& weightedSum) noexcept
    {
        float l[8] = {}, m[8] = {};

        for (int k = 0; k < n; k += 8)
            for (int j = 0; j < 8; ++j)
            {
                l[j] += v[k + j];
                m[j] += v[k + j] * w[k + j];
            }

        addLanesInOrder (l, m, sum, weightedSum);
    }
   #endif

    /** |X[k]| for k = 0..n - 1 (n a multiple of 4) from interleaved
        (re, im) pairs. The square roots round exactly as the scalar one
        does; the scalar loop cannot vectorise because of its errno path. */
    LUMAVERA_ALWAYS_INLINE void magnitudesOf (const float* interleaved, float* out, int n) noexcept
    {
       #if defined (__SSE2__)
        for (int k = 0; k < n; k += 4)
        {
            const __m128 a = _mm_loadu_ps (interleaved);
            const __m128 b = _mm_loadu_ps (interleaved + 4);
            const __m128 re = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
            const __m128 im = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
            _mm_storeu_ps (out + k, _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (re, re), _mm_mul_ps (im, im))));
            interleaved += 8;
        }
       #else
        for (int k = 0; k < n; ++k, interleaved += 2)
            out[k] = std::sqrt (interleaved[0] * interleaved[0] + interleaved[1] * interleaved[1]);
       #endif
    }

   #if LUMAVERA_WIDE_KERNELS
    /** The same eight at a time (n a multiple of 8). */
    __attribute__ ((target ("avx2")))
    inline void magnitudesOfWide (const float* interleaved, float* out, int n) noexcept
    {
        for (int k = 0; k < n; k += 8)
        {
            const __m256 a = _mm256_loadu_ps (interleaved);      // X0 X1 | X2 X3
            const __m256 b = _mm256_loadu_ps (interleaved + 8);  // X4 X5 | X6 X7
            const __m256 re = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)); // 0 1 4 5 | 2 3 6 7
            const __m256 im = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
            const __m256 m = _mm256_sqrt_ps (_mm256_add_ps (_mm256_mul_ps (re, re), _mm256_mul_ps (im, im)));
            const __m256d ordered = _mm256_permute4x64_pd (_mm256_castps_pd (m), _MM_SHUFFLE (3, 1, 2, 0));
            _mm256_storeu_ps (out + k, _mm256_castpd_ps (ordered));
            interleaved += 16;
        }
    }
   #endif

   #if LUMAVERA_WIDE_KERNELS
    __attribute__ ((target ("avx2")))
    inline void sumEightLanesWide (const float* v, const float* w, int n, float& sum, float& weightedSum) noexcept
    {
        __m256 lanes = _mm256_setzero_ps(), weighted = _mm256_setzero_ps();

        for (int k = 0; k < n; k += 8)
        {
            const __m256 a = _mm256_loadu_ps (v + k);
            lanes = _mm256_add_ps (lanes, a);
            weighted = _mm256_add_ps (weighted, _mm256_mul_ps (a, _mm256_loadu_ps (w + k)));
        }

        alignas (32) float l[8], m[8];
        _mm256_store_ps (l, lanes);
        _mm256_store_ps (m, weighted);
        addLanesInOrder (l, m, sum, weightedSum);
    }
   #endif

    LUMAVERA_ALWAYS_INLINE void windowBody (float* out, const float* ring, const float* window, int start, int size) noexcept
    {
        const int tail = size - start;

        for (int n = 0; n < tail; ++n)
            out[n] = ring[start + n] * window[n];

        for (int n = 0; n < start; ++n)
            out[tail + n] = ring[n] * window[tail + n];
    }

    template <bool wide>
    LUMAVERA_ALWAYS_INLINE void reduceBody (HopKernels::Reduction& r) noexcept
    {
        constexpr int bins = HopKernels::bins;
        static_assert (bins % 8 == 0);

       #if LUMAVERA_WIDE_KERNELS
        if constexpr (wide)
            magnitudesOfWide (r.spectrum, r.magnitudes, bins);
        else
       #endif
            magnitudesOf (r.spectrum, r.magnitudes, bins);

        const float* magnitude = r.magnitudes;
        float* prevLog = r.prevLog;
        float* fluxBin = r.fluxBin;

        for (int k = 0; k < bins; ++k)
        {
            const float lm = log1pNonNegative (magnitude[k]);
            fluxBin[k] = std::max (lm - prevLog[k], 0.0f);
            prevLog[k] = lm;
        }

       #if LUMAVERA_WIDE_KERNELS
        if constexpr (wide)
            sumEightLanesWide (fluxBin, r.binWeight, bins, r.flux, r.weightedFlux);
        else
       #endif
            sumEightLanes<false> (fluxBin, r.binWeight, bins, r.flux, r.weightedFlux);

        for (int b = 0; b < HopKernels::displayBins; ++b)
        {
            const int lo = r.displayEdges[b];
            const int hi = std::max (r.displayEdges[b + 1], lo + 1);
            r.display[b] = sumRangeOf<false> (magnitude, lo, hi) / static_cast<float> (hi - lo);
        }

        for (int b = 0; b < r.bands; ++b)
        {
            const int lo = r.bandLo[b];
            const int hi = r.bandHi[b];
            float squares = 0.0f;
            sumSquaresAndSum (magnitude, fluxBin, lo, hi + 1, squares, r.bandFlux[b]);
            r.bandRms[b] = std::sqrt (squares / static_cast<float> (hi - lo + 1));
        }
    }

    void windowBaseline (float* out, const float* ring, const float* window, int start, int size) noexcept
    {
        windowBody (out, ring, window, start, size);
    }

    void reduceBaseline (HopKernels::Reduction& r) noexcept
    {
        reduceBody<false> (r);
    }

   #if LUMAVERA_WIDE_KERNELS
    // AVX2 without FMA: the same operations as the baseline, eight at a time.
    __attribute__ ((target ("avx2")))
    void windowWide (float* out, const float* ring, const float* window, int start, int size) noexcept
    {
        windowBody (out, ring, window, start, size);
    }

    __attribute__ ((target ("avx2")))
    void reduceWide (HopKernels::Reduction& r) noexcept
    {
        reduceBody<true> (r);
    }
   #endif
}

bool HopKernels::hasWide() noexcept
{
   #if LUMAVERA_WIDE_KERNELS
    static const bool available = __builtin_cpu_supports ("avx2");
    return available;
   #else
    return false;
   #endif
}

HopKernels HopKernels::select (bool allowWide) noexcept
{
   #if LUMAVERA_WIDE_KERNELS
    if (allowWide && hasWide())
        return { windowWide, reduceWide, true };
   #else
    (void) allowWide;
   #endif

    return { windowBaseline, reduceBaseline, false };
}

} // namespace lumavera
