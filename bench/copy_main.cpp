// The I/O floor: every block read, a line printed and flushed, the block
// written back (in 64 KiB writes, as specgate does), with no transform.
#include "block_io.h"

int main(int argc, char* argv[])
{
    return runBlocks(argc, argv, [](const std::int16_t* samples, int n, double, std::ostream&) {
        std::fputs("0\n", stdout);
        std::fflush(stdout);
        return std::vector<std::int16_t>(samples, samples + n);
    }, true);
}
