// The plain implementation of the gate (tests/lib/reference.cpp) as a program.
#include "block_io.h"
#include "reference.h"

int main(int argc, char* argv[])
{
    return runBlocks(argc, argv, [](const std::int16_t* samples, int n, double redparam, std::ostream& out) {
        reference::GateResult gated = reference::gateBlock(samples, n, redparam);
        out << gated.peak << std::endl;
        return gated.samples;
    });
}
