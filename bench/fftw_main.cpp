// The same gate on FFTW: one real-to-complex plan and one back, made once.
// Not bit-identical to specgate (FFTW's arithmetic differs); for speed only.
#include "block_io.h"

#include <cmath>
#include <fftw3.h>

int main(int argc, char* argv[])
{
    double* x = fftw_alloc_real(512);
    fftw_complex* spectrum = fftw_alloc_complex(257);
    // Planning with FFTW_MEASURE overwrites both arrays, so the plans are made before any samples
    // are stored. A real transform of 512 has 257 distinct bins, 0 to 256.
    const fftw_plan forward = fftw_plan_dft_r2c_1d(512, x, spectrum, FFTW_MEASURE);
    const fftw_plan inverse = fftw_plan_dft_c2r_1d(512, spectrum, x, FFTW_MEASURE);
    std::vector<std::int16_t> gated(512);

    const int status = runBlocks(argc, argv, [&](const std::int16_t* samples, int n, double redparam, std::ostream&) {
        for (int i = 0; i < 512; ++i)
            x[i] = i < n ? samples[i] / 32768.0 : 0.0;
        fftw_execute(forward);
        double peak = 0.0;
        for (int k = 0; k < 256; ++k)
            peak = std::fmax(peak, std::sqrt(spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]));
        std::printf("%g\n", peak);
        std::fflush(stdout);
        const double threshold = 10.0 * redparam;
        for (int k = 0; k <= 256; ++k) {
            // The comparison is strict: with redparam 2 the threshold is 20, and a bin of exactly
            // 20 is kept.
            if (std::sqrt(spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]) < threshold)
                spectrum[k][0] = spectrum[k][1] = 0.0;
        }
        // The complex-to-real transform may destroy its input, which is harmless here as the next
        // block's forward transform refills the spectrum.
        fftw_execute(inverse);
        for (int i = 0; i < 512; ++i) {
            // FFTW does not normalise, so a round trip multiplies by 512. Adding 0.5 before floor
            // rounds halves upwards: 2.5 gives 3, -2.5 gives -2.
            const double v = std::floor(x[i] / 512.0 * 32768.0 + 0.5);
            gated[i] = static_cast<std::int16_t>(v > 32767.0 ? 32767.0 : v < -32768.0 ? -32768.0 : v);
        }
        return gated;
    });

    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(spectrum);
    fftw_free(x);
    return status;
}
