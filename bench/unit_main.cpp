// specgate held to one vector unit, to measure on this machine a machine
// that lacks the better ones: specgate_unit UNIT infile outfile [redparam].
// For well-formed input only: failures end the program.
#include "specgate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

int printPeak(void*, double peak)
{
    std::printf("%g\n", peak);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4)
        return 1;
    for (const specgate_unit unit : {SPECGATE_UNIT_PORTABLE, SPECGATE_UNIT_SSE2, SPECGATE_UNIT_AVX2}) {
        if (std::strcmp(argv[1], specgate_unit_name(unit)) == 0) {
            specgate_file_events events;
            specgate_file_events_init(&events);
            events.block = printPeak;
            specgate_file_options options;
            specgate_file_options_init(&options);
            options.redparam = argc > 4 ? std::atof(argv[4]) : 1.0;
            options.unit = unit;
            options.events = &events;
            return specgate_gate_file(argv[2], argv[3], &options, nullptr) == SPECGATE_OK ? 0 : 1;
        }
    }
    return 1;
}
