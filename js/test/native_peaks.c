/* The native library's peaks for a WAV file, as the bits of each double in
 * hexadecimal, one a line, so that a test can hold the WebAssembly's peaks
 * to them exactly (the program's %g lines keep only 6 digits):
 * native_peaks in.wav out.wav redparam */
#include <specgate.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int print_bits(void* context, double peak)
{
    uint64_t bits;
    (void)context;
    memcpy(&bits, &peak, sizeof bits);
    return printf("%016" PRIx64 "\n", bits) < 0;
}

int main(int argc, char* argv[])
{
    specgate_file_events events;
    specgate_file_events_init(&events);
    events.block = print_bits;
    specgate_file_options options;
    if (argc != 4)
        return 2;
    specgate_file_options_init(&options);
    options.redparam = atof(argv[3]);
    options.events = &events;
    if (specgate_gate_file(argv[1], argv[2], &options, NULL) != SPECGATE_OK) {
        fprintf(stderr, "%s\n", specgate_last_failure()->message);
        return 1;
    }
    return 0;
}
