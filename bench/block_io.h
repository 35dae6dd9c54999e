#pragma once

// The driver loop that the comparison programs share: read the 44-byte
// header and the declared samples in blocks of 512, hand each block to a
// function, write what it returns. Kept plain, as a straightforward program
// would be written: each block goes to the output stream as it is done.
// With coalesce, the output is gathered into 64 KiB writes instead, as
// specgate does, for the I/O floor.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

template <typename GateBlock>
int runBlocks(int argc, char* argv[], GateBlock gateBlock, bool coalesce = false)
{
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " infile.wav outfile.wav [redparam]\n";
        return 1;
    }
    const double redparam = argc > 3 ? std::atof(argv[3]) : 1.0;
    std::ofstream output(argv[2], std::ios::binary);
    std::ifstream input(argv[1], std::ios::binary);
    char header[44] = {};
    input.read(header, 44);
    output.write(header, 44);
    const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])); };
    const auto total = static_cast<std::int32_t>(byte(40) | byte(41) << 8 | byte(42) << 16 | byte(43) << 24) / 2;

    std::vector<std::int16_t> block(512);
    std::string pending;
    for (std::int32_t position = 0; position < total; position += 512) {
        const int n = total - position < 512 ? total - position : 512;
        std::fill(block.begin(), block.end(), 0);
        input.read(reinterpret_cast<char*>(block.data()), 2 * n);
        const std::vector<std::int16_t> gated = gateBlock(block.data(), n, redparam, std::cout);
        pending.append(reinterpret_cast<const char*>(gated.data()), 2 * n);
        if (!coalesce || pending.size() >= 64 * 1024) {
            output.write(pending.data(), static_cast<std::streamsize>(pending.size()));
            pending.clear();
        }
    }
    output.write(pending.data(), static_cast<std::streamsize>(pending.size()));
    return 0;
}
