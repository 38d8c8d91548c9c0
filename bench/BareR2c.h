#pragma once

#include "bench/SourceSamples.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

namespace lumavera::bench
{

/** The reference of the analysis benchmarks: FFTW's own 2048-point
    real-to-complex plan on aligned buffers, the hop's 2048 samples copied in
    before each run. */
class BareR2c
{
public:
    static constexpr int size = SourceSamples::size;

    BareR2c() { plan = fftwf_plan_dft_r2c_1d (size, in, out, FFTW_ESTIMATE); }

    ~BareR2c()
    {
        fftwf_destroy_plan (plan);
        fftwf_free (in);
        fftwf_free (out);
    }

    void run()
    {
        source.copyTo (in);
        fftwf_execute (plan);
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    }

    BareR2c (const BareR2c&) = delete;
    BareR2c& operator= (const BareR2c&) = delete;

private:
    float* in = static_cast<float*> (fftwf_malloc (sizeof (float) * size));
    fftwf_complex* out = static_cast<fftwf_complex*> (fftwf_malloc (sizeof (fftwf_complex) * (size / 2 + 1)));
    fftwf_plan plan = nullptr;
    SourceSamples source { in };
};

} // namespace lumavera::bench
