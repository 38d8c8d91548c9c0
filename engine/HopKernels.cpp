#include "engine/HopKernels.h"

#include "engine/FastLog1p.h"
#include "engine/SampleFollowers.h"
#include "engine/WideKernels.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

#if LUMAVERA_WIDE_KERNELS
 #include <immintrin.h>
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

    /** Magnitudes of a 2048-point real spectrum from its packed half-size
        transform Z (RealFft): bins k and 1024 - k both come from Z[k] and
        Z[1024 - k] with one twiddle. Per bin the operations of RealFft's own
        finishing step, in its order, then the square root of re² + im². */
    constexpr int packedBins = HopKernels::bins;

    /** Bins k and packedBins - k, 1 <= k <= packedBins / 2; where the two
        are one bin, the value for k is written last. */
    LUMAVERA_ALWAYS_INLINE void magnitudePairOfPacked (const float* z, const float* twiddles, int k, float* out) noexcept
    {
        const int j = packedBins - k;
        const float ar = z[2 * k], ai = z[2 * k + 1], br = z[2 * j], bi = z[2 * j + 1];
        const float sumRe = ar + br, sumIm = ai - bi, diffRe = ar - br, diffIm = ai + bi;
        const float c = twiddles[k], s = twiddles[packedBins + k];
        const float p = c * diffIm + s * diffRe, q = s * diffIm - c * diffRe;
        const float yr = 0.5f * (sumRe - p), yi = 0.5f * (q - sumIm);
        out[j] = std::sqrt (yr * yr + yi * yi);
        const float xr = 0.5f * (sumRe + p), xi = 0.5f * (sumIm + q);
        out[k] = std::sqrt (xr * xr + xi * xi);
    }

    /** Bin 0: X[0] = Re Z[0] + Im Z[0], a real value. */
    LUMAVERA_ALWAYS_INLINE void magnitudeZeroOfPacked (const float* z, float* out) noexcept
    {
        const float x = z[0] + z[1];
        out[0] = std::sqrt (x * x);
    }

    /** Pairs first .. first + pairs - 1 (pairs a multiple of 8, the last
        pair at most packedBins / 2); bin 0 apart. */
    LUMAVERA_ALWAYS_INLINE void magnitudesOfPacked (const float* z, const float* twiddles, int first, int pairs, float* out) noexcept
    {
       #if defined (__SSE2__)
        const __m128 half = _mm_set1_ps (0.5f);

        // Four pairs at a time: bins k..k + 3 and packedBins - k - 3 .. packedBins - k.
        for (int k = first; k < first + pairs; k += 4)
        {
            const int j = packedBins - k;
            const __m128 a0 = _mm_loadu_ps (z + 2 * k), a1 = _mm_loadu_ps (z + 2 * k + 4);
            const __m128 b0 = _mm_loadu_ps (z + 2 * (j - 3)), b1 = _mm_loadu_ps (z + 2 * (j - 1));
            const __m128 ar = _mm_shuffle_ps (a0, a1, _MM_SHUFFLE (2, 0, 2, 0));
            const __m128 ai = _mm_shuffle_ps (a0, a1, _MM_SHUFFLE (3, 1, 3, 1));
            const __m128 br = _mm_shuffle_ps (b1, b0, _MM_SHUFFLE (0, 2, 0, 2)); // j, j - 1, j - 2, j - 3
            const __m128 bi = _mm_shuffle_ps (b1, b0, _MM_SHUFFLE (1, 3, 1, 3));
            const __m128 c = _mm_loadu_ps (twiddles + k), s = _mm_loadu_ps (twiddles + packedBins + k);
            const __m128 sumRe = _mm_add_ps (ar, br), sumIm = _mm_sub_ps (ai, bi);
            const __m128 diffRe = _mm_sub_ps (ar, br), diffIm = _mm_add_ps (ai, bi);
            const __m128 p = _mm_add_ps (_mm_mul_ps (c, diffIm), _mm_mul_ps (s, diffRe));
            const __m128 q = _mm_sub_ps (_mm_mul_ps (s, diffIm), _mm_mul_ps (c, diffRe));
            const __m128 yr = _mm_mul_ps (half, _mm_sub_ps (sumRe, p)), yi = _mm_mul_ps (half, _mm_sub_ps (q, sumIm));
            const __m128 xr = _mm_mul_ps (half, _mm_add_ps (sumRe, p)), xi = _mm_mul_ps (half, _mm_add_ps (sumIm, q));
            const __m128 mirrored = _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (yr, yr), _mm_mul_ps (yi, yi)));
            _mm_storeu_ps (out + j - 3, _mm_shuffle_ps (mirrored, mirrored, _MM_SHUFFLE (0, 1, 2, 3)));
            _mm_storeu_ps (out + k, _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (xr, xr), _mm_mul_ps (xi, xi))));
        }
       #else
        for (int k = first; k < first + pairs; ++k)
            magnitudePairOfPacked (z, twiddles, k, out);
       #endif
    }

   #if LUMAVERA_WIDE_KERNELS
    /** Swaps the middle two pairs of values: 0 1 2 3 4 5 6 7 becomes
        0 1 4 5 2 3 6 7, and back. */
    __attribute__ ((target ("avx2")))
    inline __m256 swapMiddlePairs (__m256 v) noexcept
    {
        return _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (v), _MM_SHUFFLE (3, 1, 2, 0)));
    }

    /** The same, eight pairs at a time. Within each register the bins come
        in the order 0 1 4 5 2 3 6 7 of their block, as the in-lane shuffles
        leave them. */
    __attribute__ ((target ("avx2")))
    inline void magnitudesOfPackedWide (const float* z, const float* twiddles, int first, int pairs, float* out) noexcept
    {
        const __m256 half = _mm256_set1_ps (0.5f);
        const __m256i mirrorOrder = _mm256_setr_epi32 (7, 6, 3, 2, 5, 4, 1, 0);

        for (int k = first; k < first + pairs; k += 8)
        {
            const int j = packedBins - k;
            const __m256 a0 = _mm256_loadu_ps (z + 2 * k), a1 = _mm256_loadu_ps (z + 2 * k + 8);
            const __m256 b0 = _mm256_loadu_ps (z + 2 * (j - 7)), b1 = _mm256_loadu_ps (z + 2 * (j - 3));
            const __m256 ar = _mm256_shuffle_ps (a0, a1, _MM_SHUFFLE (2, 0, 2, 0));
            const __m256 ai = _mm256_shuffle_ps (a0, a1, _MM_SHUFFLE (3, 1, 3, 1));
            const __m256 brHalves = _mm256_shuffle_ps (b1, b0, _MM_SHUFFLE (0, 2, 0, 2)); // j - 2 j - 3 j - 6 j - 7 | j j - 1 j - 4 j - 5
            const __m256 biHalves = _mm256_shuffle_ps (b1, b0, _MM_SHUFFLE (1, 3, 1, 3));
            const __m256 br = _mm256_permute2f128_ps (brHalves, brHalves, 1);
            const __m256 bi = _mm256_permute2f128_ps (biHalves, biHalves, 1);
            const __m256 c = swapMiddlePairs (_mm256_loadu_ps (twiddles + k));
            const __m256 s = swapMiddlePairs (_mm256_loadu_ps (twiddles + packedBins + k));
            const __m256 sumRe = _mm256_add_ps (ar, br), sumIm = _mm256_sub_ps (ai, bi);
            const __m256 diffRe = _mm256_sub_ps (ar, br), diffIm = _mm256_add_ps (ai, bi);
            const __m256 p = _mm256_add_ps (_mm256_mul_ps (c, diffIm), _mm256_mul_ps (s, diffRe));
            const __m256 q = _mm256_sub_ps (_mm256_mul_ps (s, diffIm), _mm256_mul_ps (c, diffRe));
            const __m256 yr = _mm256_mul_ps (half, _mm256_sub_ps (sumRe, p)), yi = _mm256_mul_ps (half, _mm256_sub_ps (q, sumIm));
            const __m256 xr = _mm256_mul_ps (half, _mm256_add_ps (sumRe, p)), xi = _mm256_mul_ps (half, _mm256_add_ps (sumIm, q));
            const __m256 mirrored = _mm256_sqrt_ps (_mm256_add_ps (_mm256_mul_ps (yr, yr), _mm256_mul_ps (yi, yi)));
            _mm256_storeu_ps (out + j - 7, _mm256_permutevar8x32_ps (mirrored, mirrorOrder));
            _mm256_storeu_ps (out + k, swapMiddlePairs (_mm256_sqrt_ps (_mm256_add_ps (_mm256_mul_ps (xr, xr), _mm256_mul_ps (xi, xi)))));
        }
    }
   #endif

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

    /** log1p of the magnitudes of bins from .. from + n - 1, their rise
        over the last hop's (0 where they fell) and the new last values. */
    template <int n>
    LUMAVERA_ALWAYS_INLINE void logFluxOf (HopKernels::Reduction& r, int from) noexcept
    {
        const float* __restrict magnitude = r.magnitudes + from;
        float* __restrict prevLog = r.prevLog + from;
        float* __restrict fluxBin = r.fluxBin + from;

        for (int k = 0; k < n; ++k)
        {
            const float lm = log1pNonNegative (magnitude[k]);
            fluxBin[k] = std::max (lm - prevLog[k], 0.0f);
            prevLog[k] = lm;
        }
    }

    template <bool wide>
    LUMAVERA_ALWAYS_INLINE void startBody (HopKernels::Reduction& r) noexcept
    {
        if (r.spectrum == nullptr)
        {
           #if LUMAVERA_WIDE_KERNELS
            if constexpr (wide)
                magnitudesOfPackedWide (r.packed, r.twiddles, 1, packedBins / 2, r.magnitudes);
            else
           #endif
                magnitudesOfPacked (r.packed, r.twiddles, 1, packedBins / 2, r.magnitudes);

            magnitudeZeroOfPacked (r.packed, r.magnitudes);
        }
        else
        {
           #if LUMAVERA_WIDE_KERNELS
            if constexpr (wide)
                magnitudesOfWide (r.spectrum, r.magnitudes, HopKernels::bins);
            else
           #endif
                magnitudesOf (r.spectrum, r.magnitudes, HopKernels::bins);
        }
    }

    constexpr int partBins = HopKernels::bins / HopKernels::reductionParts;
    constexpr int partDisplayBins = HopKernels::displayBins / HopKernels::reductionParts;
    static_assert (partBins * HopKernels::reductionParts == HopKernels::bins
                   && partDisplayBins * HopKernels::reductionParts == HopKernels::displayBins
                   && HopKernels::maxBands <= HopKernels::reductionParts);

    /** Part p: the log flux of bins 32 p .. 32 p + 31, display bins
        3 p .. 3 p + 2 (mean magnitudes of their bins) and the level of band
        p, where there is one. */
    LUMAVERA_ALWAYS_INLINE void partBody (HopKernels::Reduction& r, int part) noexcept
    {
        logFluxOf<partBins> (r, partBins * part);

        if (part < r.bands)
        {
            const int lo = r.bandLo[part];
            const int hi = r.bandHi[part];
            r.bandRms[part] = std::sqrt (sumRangeOf<true> (r.magnitudes, lo, hi + 1) / static_cast<float> (hi - lo + 1));
        }

        for (int b = partDisplayBins * part; b < partDisplayBins * (part + 1); ++b)
        {
            const int lo = r.displayEdges[b];
            const int hi = std::max (r.displayEdges[b + 1], lo + 1);
            r.display[b] = sumRangeOf<false> (r.magnitudes, lo, hi) / static_cast<float> (hi - lo);
        }
    }

    template <bool wide>
    LUMAVERA_ALWAYS_INLINE void finishBody (HopKernels::Reduction& r) noexcept
    {
        constexpr int bins = HopKernels::bins;
        static_assert (bins % 8 == 0);
        const float* fluxBin = r.fluxBin;

       #if LUMAVERA_WIDE_KERNELS
        if constexpr (wide)
            sumEightLanesWide (fluxBin, r.binWeight, bins, r.flux, r.weightedFlux);
        else
       #endif
            sumEightLanes<false> (fluxBin, r.binWeight, bins, r.flux, r.weightedFlux);

        for (int b = 0; b < r.bands; ++b)
            r.bandFlux[b] = sumRangeOf<false> (fluxBin, r.bandLo[b], r.bandHi[b] + 1);
    }

    void windowBaseline (float* out, const float* ring, const float* window, int start, int size) noexcept
    {
        windowBody (out, ring, window, start, size);
    }

    void startBaseline (HopKernels::Reduction& r) noexcept
    {
        startBody<false> (r);
    }

    void partBaseline (HopKernels::Reduction& r, int part) noexcept
    {
        partBody (r, part);
    }

    void finishBaseline (HopKernels::Reduction& r) noexcept
    {
        finishBody<false> (r);
    }

    LUMAVERA_ALWAYS_INLINE void followBody (SampleFollowers& followers, const float* samples, int n,
                                            HopKernels::Reduction& r, int& partsDone) noexcept
    {
        constexpr int step = HopKernels::followStep;
        auto run = followers.begin();

        for (int start = 0; start < n; start += step)
        {
            followers.follow (run, samples, start, std::min (n, start + step));

            if (partsDone < HopKernels::reductionParts)
                partBody (r, partsDone++);
        }

        followers.end (run, n);
    }

    void followBaseline (SampleFollowers& followers, const float* samples, int n, HopKernels::Reduction& r, int& partsDone) noexcept
    {
        followBody (followers, samples, n, r, partsDone);
    }

   #if LUMAVERA_WIDE_KERNELS
    // AVX2 without FMA: the same operations as the baseline, eight at a time.
    __attribute__ ((target ("avx2")))
    void windowWide (float* out, const float* ring, const float* window, int start, int size) noexcept
    {
        windowBody (out, ring, window, start, size);
    }

    __attribute__ ((target ("avx2")))
    void startWide (HopKernels::Reduction& r) noexcept
    {
        startBody<true> (r);
    }

    __attribute__ ((target ("avx2")))
    void partWide (HopKernels::Reduction& r, int part) noexcept
    {
        partBody (r, part);
    }

    __attribute__ ((target ("avx2")))
    void finishWide (HopKernels::Reduction& r) noexcept
    {
        finishBody<true> (r);
    }

    __attribute__ ((target ("avx2")))
    void followWide (SampleFollowers& followers, const float* samples, int n, HopKernels::Reduction& r, int& partsDone) noexcept
    {
        followBody (followers, samples, n, r, partsDone);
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
        return { windowWide, startWide, partWide, finishWide, followWide, true };
   #else
    (void) allowWide;
   #endif

    return { windowBaseline, startBaseline, partBaseline, finishBaseline, followBaseline, false };
}

} // namespace lumavera
