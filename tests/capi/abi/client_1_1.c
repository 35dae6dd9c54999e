/* A client built against version 1.1.0's header (specgate_1_1.h), whose
 * structs have no size and whose specgate_file_options_init is a function
 * of the library, run against the library that is built now: the options
 * set by that call, and filled by hand as 1.1's header allowed, with its
 * events and its report; every unit of 1.1, and the redparams that the
 * library refuses from 1.1's programs (those that are not normal numbers,
 * as a size read as 1.1's redparam is one).
 *
 *   client_1_1 DIR    (writes DIR/in.wav and DIR/out.wav; exit status 0
 *                      when every check holds, else 1 with each failed
 *                      check on standard error)
 */
#include "specgate_1_1.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void check(int holds, const char* what)
{
    if (!holds) {
        fprintf(stderr, "failed: %s (last failure: %s)\n", what, specgate_last_failure()->message);
        ++failures;
    }
}

/* 1000 samples of 3000: two blocks, the second short. */
static void write_input(const char* name)
{
    static const unsigned char header[44] = {'R', 'I', 'F', 'F', 0xec, 0x07, 0, 0, 'W', 'A', 'V', 'E',
                                             'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                                             0x44, 0xac, 0, 0, 0x88, 0x58, 0x01, 0, 2, 0, 16, 0,
                                             'd', 'a', 't', 'a', 0xd0, 0x07, 0, 0};
    FILE* file = fopen(name, "wb");
    int i;
    if (file == NULL)
        exit(2);
    fwrite(header, 1, sizeof header, file);
    for (i = 0; i < 1000; ++i) {
        putc(3000 & 0xff, file);
        putc(3000 >> 8, file);
    }
    if (fclose(file) != 0)
        exit(2);
}

static int exists(const char* name)
{
    FILE* file = fopen(name, "rb");
    if (file != NULL)
        fclose(file);
    return file != NULL;
}

static int starts_with(const char* text, const char* start)
{
    return strncmp(text, start, strlen(start)) == 0;
}

/* The output's first sample, or -1 when there is none. */
static long first_sample(const char* name)
{
    unsigned char bytes[46];
    FILE* file = fopen(name, "rb");
    size_t got;
    if (file == NULL)
        return -1;
    got = fread(bytes, 1, sizeof bytes, file);
    fclose(file);
    return got == sizeof bytes ? (long)(short)(bytes[44] | bytes[45] << 8) : -1;
}

struct seen {
    long long samples_in_file;
    int headers;
    int blocks;
};

static void on_header(void* context, const unsigned char header[44], long long samples_in_file)
{
    (void)header;
    ((struct seen*)context)->samples_in_file = samples_in_file;
    ++((struct seen*)context)->headers;
}

static int on_block(void* context, double peak)
{
    (void)peak;
    ++((struct seen*)context)->blocks;
    return 0;
}

int main(int argc, char* argv[])
{
    char in[4096], out[4096], missing[4096];
    struct seen seen = {0, 0, 0};
    specgate_file_events events = {NULL, NULL, NULL, NULL};
    specgate_file_options options;
    specgate_file_report report = {-1, -1, -1, -1};
    specgate_file_options by_hand;
    static const char* const unit_names[] = {"best", "portable", "sse2", "avx2"};
    const double refused[] = {0.0, -0.0, NAN, INFINITY, -INFINITY, DBL_MIN / 4, -DBL_MIN / 1024};
    int unit;
    size_t i;

    if (argc != 2 || strlen(argv[1]) > 4000)
        return 2;
    sprintf(in, "%s/in.wav", argv[1]);
    sprintf(out, "%s/out.wav", argv[1]);
    sprintf(missing, "%s/missing.wav", argv[1]);
    write_input(in);

    /* Set by the library's call, with events and a report. */
    events.context = &seen;
    events.header = on_header;
    events.block = on_block;
    specgate_file_options_init(&options);
    check(options.redparam == 1.0 && options.unit == SPECGATE_UNIT_BEST && options.peak_output == -1 &&
              options.count_clipped == 0 && options.events == NULL,
          "the options' defaults");
    options.events = &events;
    check(specgate_gate_file(in, out, &options, &report) == SPECGATE_OK, "the whole-file call");
    check(report.blocks == 2 && report.declared == 1000 && report.missing == 0 && report.clipped == 0, "the report");
    check(seen.headers == 1 && seen.samples_in_file == 1000 && seen.blocks == 2, "the events");
    check(first_sample(out) > 2000, "the tone kept at redparam 1");

    /* Filled by hand, every field as 1.1 has it: a redparam that clears
     * every bin, a named unit, clipping counted, no events, no report. */
    by_hand.redparam = 1e9;
    by_hand.unit = SPECGATE_UNIT_PORTABLE;
    by_hand.peak_output = -1;
    by_hand.count_clipped = 1;
    by_hand.events = NULL;
    remove(out);
    check(specgate_gate_file(in, out, &by_hand, NULL) == SPECGATE_OK, "the options filled by hand");
    check(first_sample(out) == 0, "every bin cleared at redparam 1e9");
    by_hand.redparam = 0.5;
    check(specgate_gate_file(in, out, &by_hand, &report) == SPECGATE_OK && report.blocks == 2 &&
              first_sample(out) > 2000,
          "the options filled by hand, again with a report");

    /* Every unit of 1.1: run where this machine has it, else refused as
     * any caller's would be. */
    for (unit = SPECGATE_UNIT_BEST; unit <= SPECGATE_UNIT_AVX2; ++unit) {
        char unavailable[100];
        by_hand.unit = (specgate_unit)unit;
        remove(out);
        sprintf(unavailable, "Invalid argument: vector unit not available on this machine: %s", unit_names[unit]);
        if (specgate_unit_available(by_hand.unit))
            check(specgate_gate_file(in, out, &by_hand, NULL) == SPECGATE_OK && first_sample(out) > 2000,
                  unit_names[unit]);
        else
            check(specgate_gate_file(in, out, &by_hand, NULL) == SPECGATE_INVALID_ARGUMENT &&
                      strcmp(specgate_last_failure()->message, unavailable) == 0 && !exists(out),
                  unit_names[unit]);
    }

    /* Redparams that are not normal numbers: refused, naming what the
     * options are read as, before any file is touched. */
    by_hand.unit = SPECGATE_UNIT_BEST;
    for (i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        by_hand.redparam = refused[i];
        remove(out);
        check(specgate_gate_file(in, out, &by_hand, NULL) == SPECGATE_INVALID_ARGUMENT &&
                  starts_with(specgate_last_failure()->message,
                              "Invalid argument: specgate_file_options read as version 1.1's has redparam ") &&
                  !exists(out),
              "a redparam that is not a normal number");
    }
    by_hand.redparam = 0.5;

    /* A failure, told as 1.1 told it. */
    check(specgate_gate_file(missing, out, &options, &report) == SPECGATE_FILE_OPEN_ERROR &&
              specgate_last_failure()->role == SPECGATE_INPUT &&
              strcmp(specgate_last_failure()->file, missing) == 0 &&
              strncmp(specgate_last_failure()->message, "File open error: ", 17) == 0,
          "a missing input");
    by_hand.unit = (specgate_unit)7;
    check(specgate_gate_file(in, out, &by_hand, NULL) == SPECGATE_INVALID_ARGUMENT &&
              starts_with(specgate_last_failure()->message,
                          "Invalid argument: specgate_file_options read as version 1.1's has unit 7, not one of "
                          "1.1's, and read as a later version's has size "),
          "a unit 1.1 does not have");

    check(strncmp(specgate_version(), "1.", 2) == 0, "the library's version");
    return failures == 0 ? 0 : 1;
}
