#include "specgate.h"

#include "errors.h"
#include "fft.h"
#include "wavfile.h"

#include <cmath>
#include <iostream>
#include <sys/stat.h>
#include <vector>

namespace {

std::int16_t toSample(double value)
{
    const double v = std::floor(value * 32768.0 + 0.5);
    if (v > 32767.0)
        return 32767;
    if (v < -32768.0)
        return -32768;
    return static_cast<std::int16_t>(v);
}

double magnitude(const Complex& c)
{
    return std::sqrt(c.re * c.re + c.im * c.im);
}

// Opening the output empties it, so writing over the input would destroy it
// before it is read. Links count: the check is by device and inode.
void refuseSameFile(const std::string& inName, const std::string& outName)
{
    struct stat in {};
    struct stat out {};
    if (stat(inName.c_str(), &in) == 0 && stat(outName.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        throw SameFileError{outName};
}

}  // namespace

void processBlock(std::ostream& output, const std::int16_t* samples, std::int16_t N, std::int16_t n,
                  double redparam)
{
    const double threshold = 10.0 * redparam;
    std::vector<double> x(N);
    std::vector<std::int16_t> y(N);
    FFT fft(N);

    for (int i = 0; i < n; ++i)
        x[i] = samples[i] / 32768.0;
    for (int i = n; i < N; ++i)
        x[i] = 0.0;

    fft.load(x.data());
    fft.transform(1);

    double peak = 0.0;
    for (int k = 0; k < N / 2; ++k) {
        const double m = magnitude(fft[k]);
        if (m > peak)
            peak = m;
    }
    std::cout << peak << '\n';
    std::cout.flush();

    for (int k = 0; k < N; ++k) {
        if (magnitude(fft[k]) < threshold)
            fft[k] = {0.0, 0.0};
    }

    fft.transform(-1);

    for (int i = 0; i < N; ++i)
        y[i] = toSample(fft[i].re);

    std::vector<char> bytes(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto u = static_cast<std::uint16_t>(y[i]);
        bytes[2 * i] = static_cast<char>(u & 0xff);
        bytes[2 * i + 1] = static_cast<char>(u >> 8);
    }
    output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void gateFile(const std::string& inName, const std::string& outName, double redparam)
{
    refuseSameFile(inName, outName);

    std::ofstream output(outName, std::ios::binary);
    if (!output)
        throw FileOpenError{outName};

    WAVFile input(inName, blockSize);
    input.writeHeader(output);

    for (std::int32_t position = 0; position < input.sampleCount(); position += blockSize) {
        const auto n = static_cast<std::int16_t>(std::min<std::int32_t>(input.sampleCount() - position, blockSize));
        input.readBlock(position, n);
        processBlock(output, input.samples(), blockSize, n, redparam);
        if (!std::cout)
            throw WriteError{"standard output"};
        if (!output)
            throw WriteError{outName};
    }

    output.close();
    if (!output)
        throw WriteError{outName};
}
