/* A client built against version 1.2.0's header (specgate_1_2.h), run
 * against the library that is built now: the whole-file call with that
 * layout, structs smaller and larger than it (as from older and newer
 * headers would come), and values that this library does not have.
 *
 *   client_1_2 DIR    (writes DIR/in.wav and DIR/out.wav; exit status 0
 *                      when every check holds, else 1 with each failed
 *                      check on standard error)
 */
#include "specgate_1_2.h"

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

struct seen {
    long long samples_in_file;
    int blocks;
};

static int on_header(void* context, const unsigned char header[44], long long samples_in_file)
{
    (void)header;
    ((struct seen*)context)->samples_in_file = samples_in_file;
    return 0;
}

static int on_block(void* context, double peak)
{
    (void)peak;
    ++((struct seen*)context)->blocks;
    return 0;
}

int main(int argc, char* argv[])
{
    char in[4096], out[4096];
    struct seen seen = {0, 0};
    specgate_file_events events;
    specgate_file_options options;
    specgate_file_report report;
    /* An older header's report would end where this one does; what lies
     * after it is the caller's. */
    struct {
        specgate_file_report known;
        long long after;
    } report_and_more;
    /* A newer header's options and events would have fields after these. */
    struct {
        specgate_file_options known;
        double added;
    } newer_options;
    struct {
        specgate_file_events known;
        void (*warning)(void*, const char*); /* version 1.3's last event */
        void (*added)(void*);
    } newer_events;
    specgate_gate* gate;
    int library_major = 0, library_minor = 0;
    const uint64_t overlapping_bits = UINT64_C(0x0000000140000000);

    if (argc != 2 || strlen(argv[1]) > 4000)
        return 2;
    sprintf(in, "%s/in.wav", argv[1]);
    sprintf(out, "%s/out.wav", argv[1]);
    write_input(in);

    /* The layout as it is. */
    specgate_file_events_init(&events);
    events.context = &seen;
    events.header = on_header;
    events.block = on_block;
    specgate_file_options_init(&options);
    options.events = &events;
    specgate_file_report_init(&report);
    check(specgate_gate_file(in, out, &options, &report) == SPECGATE_OK, "the whole-file call");
    check(report.size == sizeof report && report.blocks == 2 && report.declared == 1000 && report.missing == 0,
          "the report");
    check(seen.blocks == 2 && seen.samples_in_file == 1000, "the events");

    /* The report is written as far as its size goes, and no further. */
    specgate_file_report_init(&report_and_more.known);
    report_and_more.after = -5;
    check(specgate_gate_file(in, out, &options, &report_and_more.known) == SPECGATE_OK, "a report with more after it");
    check(report_and_more.known.blocks == 2 && report_and_more.after == -5, "what follows the report is left alone");

    /* Smaller than this layout: refused, before any file is touched. */
    remove(out);
    options.size = sizeof options - 1;
    check(specgate_gate_file(in, out, &options, NULL) == SPECGATE_INVALID_ARGUMENT, "options too small");
    check(strstr(specgate_last_failure()->message, "read as a later version's has size ") != NULL,
          "the message of options too small");
    check(!exists(out), "no output for options too small");
    options.size = sizeof options;

    /* A redparam of 2.65e-314, whose bits are 0x0000000140000000: where
     * the size is 4 bytes, the options read as 1.1's too (a redparam of
     * 2.0000000000000124 and SPECGATE_UNIT_PORTABLE) and are refused,
     * naming both readings; elsewhere they are run. */
    memcpy(&options.redparam, &overlapping_bits, sizeof options.redparam);
    seen.blocks = 0;
    remove(out);
    if (sizeof(size_t) < sizeof(double))
        check(specgate_gate_file(in, out, &options, NULL) == SPECGATE_INVALID_ARGUMENT &&
                  starts_with(specgate_last_failure()->message,
                              "Invalid argument: specgate_file_options can be version 1.1's, with redparam "
                              "2.0000000000000124 and unit portable, or a later version's, with size 28 and "
                              "redparam 2.6524947387e-314") &&
                  !exists(out) && seen.blocks == 0,
              "options that read as 1.1's too");
    else
        check(specgate_gate_file(in, out, &options, NULL) == SPECGATE_OK && seen.blocks == 2,
              "a redparam of 2.65e-314");
    options.redparam = 1.0;

    /* Larger: fields this library does not have are taken at their
     * defaults, and refused otherwise. */
    memset(&newer_options, 0, sizeof newer_options);
    specgate_file_options_init(&newer_options.known);
    newer_options.known.size = sizeof newer_options;
    memset(&newer_events, 0, sizeof newer_events);
    specgate_file_events_init(&newer_events.known);
    newer_events.known.size = sizeof newer_events;
    newer_options.known.events = &newer_events.known;
    check(specgate_gate_file(in, out, &newer_options.known, NULL) == SPECGATE_OK, "newer options at their defaults");
    newer_options.added = 0.5;
    check(specgate_gate_file(in, out, &newer_options.known, NULL) == SPECGATE_INVALID_ARGUMENT,
          "a newer option this library does not have");
    check(strcmp(specgate_last_failure()->file, "") == 0, "no file named for a newer option");
    newer_options.added = 0;
    newer_events.added = free;
    check(specgate_gate_file(in, out, &newer_options.known, NULL) == SPECGATE_INVALID_ARGUMENT,
          "a newer event this library does not have");

    /* Values that this library does not have. */
    check(strcmp(specgate_status_string((specgate_status)99), "Unknown status") == 0, "an unknown status");
    check(strcmp(specgate_unit_name((specgate_unit)4), "unknown") == 0, "an unknown unit's name");
    check(!specgate_unit_available((specgate_unit)4), "an unknown unit is not available");
    check(specgate_gate_new(1.0, (specgate_unit)4) == NULL, "no gate on an unknown unit");
    check(specgate_last_failure()->status == SPECGATE_INVALID_ARGUMENT &&
              strcmp(specgate_last_failure()->file, "") == 0 &&
              strcmp(specgate_last_failure()->message, "Invalid argument: unknown vector unit: 4") == 0,
          "the failure of an unknown unit");

    /* The library is this version or a later one of the same major. */
    check(sscanf(specgate_version(), "%d.%d", &library_major, &library_minor) == 2 &&
              library_major == SPECGATE_VERSION_MAJOR && library_minor >= SPECGATE_VERSION_MINOR,
          "the library's version");

    gate = specgate_gate_new(1.0, SPECGATE_UNIT_BEST);
    check(gate != NULL && specgate_gate_unit(gate) == specgate_best_unit(), "a gate on the best unit");
    specgate_gate_free(gate);
    specgate_gate_free(NULL);
    return failures == 0 ? 0 : 1;
}
