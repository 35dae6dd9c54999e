/* Gates a WAV file with libspecgate and prints each block's peak with %g, as
 * the specgate program does: by the whole-file call, or, with "stream", by
 * the streaming gate over samples read in chunks of 1000 (a canonical file:
 * the 44-byte header, then samples to its end).
 *
 *   cc gate_wav.c $(pkg-config --cflags --libs specgate) -o gate_wav
 *   ./gate_wav in.wav out.wav 2 [stream]
 */
#include <specgate.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int print_peak(void* context, double peak)
{
    (void)context;
    return printf("%g\n", peak) < 0; /* non-zero stops the run */
}

static int failed(void)
{
    fprintf(stderr, "%s\n", specgate_last_failure()->message);
    return 1;
}

/* Samples are little-endian in the file, whatever the machine. */
static void write_samples(FILE* out, const int16_t* samples, size_t count)
{
    size_t i;
    for (i = 0; i < count; ++i) {
        const unsigned value = (uint16_t)samples[i];
        putc(value & 0xff, out);
        putc(value >> 8, out);
    }
}

static int gate_stream(FILE* in, FILE* out, specgate_gate* gate)
{
    enum { CHUNK = 1000 };
    unsigned char bytes[2 * CHUNK];
    int16_t samples[CHUNK];
    int16_t gated[CHUNK + SPECGATE_BLOCK_SIZE];
    double peaks[CHUNK / SPECGATE_BLOCK_SIZE + 1];
    size_t n, i, blocks;

    if (fread(bytes, 1, 44, in) != 44 || fwrite(bytes, 1, 44, out) != 44)
        return 1;
    while ((n = fread(bytes, 2, CHUNK, in)) > 0) {
        for (i = 0; i < n; ++i)
            samples[i] = (int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (specgate_gate_push(gate, samples, n, gated, peaks, &blocks) != SPECGATE_OK)
            return failed();
        write_samples(out, gated, blocks * SPECGATE_BLOCK_SIZE);
        for (i = 0; i < blocks; ++i)
            print_peak(NULL, peaks[i]);
    }
    n = specgate_gate_pending(gate);
    if (specgate_gate_finish(gate, gated, peaks, &blocks) != SPECGATE_OK)
        return failed();
    write_samples(out, gated, n);
    if (blocks == 1)
        print_peak(NULL, peaks[0]);
    return ferror(in) || ferror(out);
}

int main(int argc, char* argv[])
{
    specgate_file_options options;
    specgate_file_events events;

    if (argc < 4) {
        fprintf(stderr, "usage: gate_wav infile.wav outfile.wav redparam [stream]\n");
        return 2;
    }
    if (argc > 4 && strcmp(argv[4], "stream") == 0) {
        FILE* in = fopen(argv[1], "rb");
        FILE* out = fopen(argv[2], "wb");
        specgate_gate* gate = specgate_gate_new(atof(argv[3]), SPECGATE_UNIT_BEST);
        int status = in == NULL || out == NULL || gate == NULL || gate_stream(in, out, gate);
        specgate_gate_free(gate);
        if (in != NULL)
            fclose(in);
        if (out != NULL && fclose(out) != 0)
            status = 1;
        return status;
    }
    specgate_file_events_init(&events);
    events.block = print_peak;
    specgate_file_options_init(&options);
    options.redparam = atof(argv[3]);
    options.guarded_fd = 1; /* refused, as by the program, if the output is standard output */
    options.events = &events;
    return specgate_gate_file(argv[1], argv[2], &options, NULL) == SPECGATE_OK ? 0 : failed();
}
