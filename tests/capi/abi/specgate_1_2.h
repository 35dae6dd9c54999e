/* specgate.h as version 1.2.0 gave it, frozen: what a client built against
 * that version saw (tests/abi/client_1_2.c), which every later version 1
 * library must still serve. Never edit it; a later layout gets a copy of
 * its own. */
/* specgate: the exact spectral gate as a C library.
 *
 * Blocks of SPECGATE_BLOCK_SIZE signed 16-bit samples go through a forward
 * FFT; every bin whose magnitude is below 10 x redparam is cleared; the
 * inverse FFT gives the gated samples. Each block's peak magnitude (the
 * largest of bins 0 .. 255, before gating) is reported. The results are
 * bit-identical to the specgate program's on every machine and vector unit.
 *
 * Usable from C99 and C++. No exception crosses this interface: every
 * function returns a status or a value, and specgate_last_failure() tells
 * more about the last failure.
 *
 * Threads: a gate is used by one thread at a time; different gates, and
 * calls of specgate_gate_file, run in parallel on different threads.
 * specgate_last_failure() is the calling thread's own.
 *
 * Growth: version 1 keeps every function, every enumeration value and the
 * layout of every struct that it has. The values of the enumerations are
 * written out and none is ever renumbered or reused; new ones come at the
 * end. The structs that the caller fills in (specgate_file_options,
 * specgate_file_events, specgate_file_report) begin with `size`, which
 * their _init function sets to the struct's size as this header has it;
 * fields are only ever added at their end, each with zero (or NULL) as its
 * default. So the library reads and writes only the fields within `size`:
 * - from a caller built against an older header, a smaller size: the fields
 *   beyond it take their defaults, and report fields beyond it are not
 *   written;
 * - from a caller built against a newer header, a larger size: the fields
 *   this library does not know must hold their defaults (else
 *   SPECGATE_INVALID_ARGUMENT, as the library cannot do what they ask).
 * A size smaller than version 1.2's layout is SPECGATE_INVALID_ARGUMENT.
 */
#ifndef SPECGATE_1_2_H
#define SPECGATE_1_2_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define SPECGATE_VERSION_MAJOR 1
#define SPECGATE_VERSION_MINOR 2
#define SPECGATE_VERSION_PATCH 0
#define SPECGATE_VERSION_NUMBER 10200

#if defined(SPECGATE_BUILDING_LIBRARY) && defined(__GNUC__)
#define SPECGATE_API __attribute__((visibility("default")))
#else
#define SPECGATE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum { SPECGATE_BLOCK_SIZE = 512 };

/* What a call came to, with the failure's message after each. None of
 * these values is ever renumbered. */
typedef enum specgate_status {
    SPECGATE_OK = 0,
    SPECGATE_FILE_OPEN_ERROR = 1,        /* "File open error: NAME" */
    SPECGATE_SHORT_HEADER = 2,           /* "Input is shorter than a WAV header: IN" */
    SPECGATE_READ_ERROR = 3,             /* "Read error: IN" */
    SPECGATE_WRITE_ERROR = 4,            /* "Write error: OUT" */
    SPECGATE_SAME_FILE = 5,              /* "Input and output are the same file: OUT" */
    SPECGATE_OUTPUT_IS_PEAK_OUTPUT = 6,  /* "Output and standard output are the same file: OUT" */
    SPECGATE_INPUT_IS_PEAK_OUTPUT = 7,   /* "Input and standard output are the same file: IN" */
    SPECGATE_OUTPUT_BUSY = 8,            /* "Output is being written by another run: OUT" */
    SPECGATE_OUT_OF_MEMORY = 9,          /* "out of memory" */
    SPECGATE_INVALID_ARGUMENT = 10,      /* "Invalid argument", or "Invalid argument: WHAT" (a null pointer,
                                            a vector unit this machine lacks, a struct's size) */
    SPECGATE_STOPPED = 11,               /* "Stopped": an event callback asked to stop */
    SPECGATE_INPUT_BUSY = 12,            /* "Input is being written by another run: IN" */
    SPECGATE_INTERNAL_ERROR = 13,        /* "Internal error: WHAT": a fault inside the library, or a C++
                                            exception that an event callback let out */
    SPECGATE_STATUS_MAX_ENUM = 0x7fffffff /* no status: it makes every int a value of the type, in C++
                                             too, as a later version's may be, and keeps it int-sized */
} specgate_status;

/* The fixed part of a status's message, such as "File open error" (every
 * failure's message begins with it), "OK" for SPECGATE_OK, and
 * "Unknown status" for a value this version does not have. */
SPECGATE_API const char* specgate_status_string(specgate_status status);

/* Which file a failure concerns. None of these values is ever renumbered. */
typedef enum specgate_role {
    SPECGATE_NO_FILE = 0,
    SPECGATE_INPUT = 1,
    SPECGATE_OUTPUT = 2,
    SPECGATE_ROLE_MAX_ENUM = 0x7fffffff /* no role: as SPECGATE_STATUS_MAX_ENUM */
} specgate_role;

typedef struct specgate_failure {
    specgate_status status;
    int system_error;  /* errno of the system call that failed, or 0 */
    specgate_role role;
    const char* file;    /* the file's name, exactly as given; "" when the failure concerns no file */
    const char* message; /* the program's message for it, without a newline */
} specgate_failure;

/* The most recent failure on the calling thread (status SPECGATE_OK before
 * any). Valid until the thread's next call into the library. */
SPECGATE_API const specgate_failure* specgate_last_failure(void);

/* The version of the library that runs, such as "1.2.0". The macros of
 * specgate_version.h (SPECGATE_VERSION_MAJOR, _MINOR, _PATCH and
 * SPECGATE_VERSION_NUMBER, major * 10000 + minor * 100 + patch) are those
 * of the header the caller was built with. */
SPECGATE_API const char* specgate_version(void);

/* The vector instructions the gate runs on. Every unit gives the same bits;
 * only the speed differs. None of these values is ever renumbered. */
typedef enum specgate_unit {
    SPECGATE_UNIT_BEST = 0, /* AVX2 where the processor has it, else SSE2 on x86, else portable */
    SPECGATE_UNIT_PORTABLE = 1,
    SPECGATE_UNIT_SSE2 = 2,
    SPECGATE_UNIT_AVX2 = 3,
    SPECGATE_UNIT_MAX_ENUM = 0x7fffffff /* no unit: as SPECGATE_STATUS_MAX_ENUM */
} specgate_unit;

/* Whether this build and this machine have the unit (0 for a value this
 * version does not have). A question, not a failure: the last failure
 * stays as it was. */
SPECGATE_API int specgate_unit_available(specgate_unit unit);
/* "best", "portable", "sse2" or "avx2"; "unknown" for a value this version
 * does not have. */
SPECGATE_API const char* specgate_unit_name(specgate_unit unit);
/* The unit that SPECGATE_UNIT_BEST stands for on this machine. */
SPECGATE_API specgate_unit specgate_best_unit(void);

/* ---- Streaming: samples in any chunking ---- */

typedef struct specgate_gate specgate_gate;

/* A gate with threshold 10 x redparam. NULL on failure (out of memory, or a
 * unit this machine lacks). */
SPECGATE_API specgate_gate* specgate_gate_new(double redparam, specgate_unit unit);
/* Frees the gate; NULL is allowed, and does nothing. */
SPECGATE_API void specgate_gate_free(specgate_gate* gate);

/* The unit the gate runs on: never SPECGATE_UNIT_BEST, which it resolves
 * when made (SPECGATE_UNIT_BEST for NULL). */
SPECGATE_API specgate_unit specgate_gate_unit(const specgate_gate* gate);

/* How many samples the gate holds that do not yet make a whole block
 * (less than SPECGATE_BLOCK_SIZE). */
SPECGATE_API size_t specgate_gate_pending(const specgate_gate* gate);

/* Takes count samples. Every block they complete is gated: its samples go to
 * `gated`, which must have room for (pending + count) rounded down to a
 * multiple of SPECGATE_BLOCK_SIZE, and its peak to `peaks`, room for
 * (pending + count) / SPECGATE_BLOCK_SIZE. *blocks (if not NULL) is set to
 * the number of blocks completed. */
SPECGATE_API specgate_status specgate_gate_push(specgate_gate* gate, const int16_t* samples, size_t count,
                                                int16_t* gated, double* peaks, size_t* blocks);

/* Gates the pending samples as a last, short block (zero-padded for the
 * transform; only the pending samples are written to `gated`) and reports
 * its peak; *blocks is 1, or 0 when nothing was pending. The gate is then
 * empty and can take a new stream. */
SPECGATE_API specgate_status specgate_gate_finish(specgate_gate* gate, int16_t* gated, double* peaks,
                                                  size_t* blocks);

/* ---- Whole files, as the program does them ---- */

/* Callbacks must not throw: a C++ exception that one lets out ends the run
 * with SPECGATE_INTERNAL_ERROR (SPECGATE_OUT_OF_MEMORY for std::bad_alloc). */
typedef struct specgate_file_events {
    size_t size; /* sizeof(specgate_file_events), set by specgate_file_events_init */
    void* context;
    /* Once the input is open and its 44 header bytes read, before the output
     * is created. samples_in_file: how many samples a regular input holds
     * after its header, or -1 for a pipe or a device. May be NULL. */
    int (*header)(void* context, const unsigned char header[44], long long samples_in_file);
    /* After each block is in the output (perhaps still in its buffer).
     * Returning non-zero stops the run: what is buffered is written out and
     * the call returns SPECGATE_STOPPED. May be NULL. */
    int (*block)(void* context, double peak);
    /* While a read of the input waits and a signal interrupts it. Returning
     * non-zero stops the run as block does; zero goes on waiting. May be NULL
     * (go on waiting). */
    int (*interrupted)(void* context);
} specgate_file_events;

typedef struct specgate_file_options {
    size_t size;             /* sizeof(specgate_file_options), set by specgate_file_options_init */
    double redparam;         /* 1.0 for the program's default */
    specgate_unit unit;      /* SPECGATE_UNIT_BEST */
    int guarded_fd;          /* a descriptor the caller writes to (the program: 1, its standard output, for
                                its peak lines), or -1 for none: an input or an output that is its file is
                                refused */
    int count_clipped;       /* non-zero: count the samples clipped to 16 bits (costs a little time) */
    const specgate_file_events* events; /* may be NULL */
} specgate_file_options;

typedef struct specgate_file_report {
    size_t size;               /* sizeof(specgate_file_report), set by specgate_file_report_init */
    long long blocks;          /* blocks gated and written */
    long long declared;        /* samples the header declares (0 when it declares none) */
    long long missing;         /* of those, how many the input did not supply (written as zeros) */
    long long clipped;         /* samples clipped to 16 bits, when counted */
} specgate_file_report;

/* Set size and every field to its default: the options to the program's,
 * the events to none, the report to zeros. Inline, so that size is that of
 * the caller's struct, not the library's. */
static inline void specgate_file_options_init(specgate_file_options* options)
{
    memset(options, 0, sizeof *options);
    options->size = sizeof *options;
    options->redparam = 1.0;
    options->unit = SPECGATE_UNIT_BEST;
    options->guarded_fd = -1;
}

static inline void specgate_file_events_init(specgate_file_events* events)
{
    memset(events, 0, sizeof *events);
    events->size = sizeof *events;
}

static inline void specgate_file_report_init(specgate_file_report* report)
{
    memset(report, 0, sizeof *report);
    report->size = sizeof *report;
}

/* Gates the WAV file `input` into `output` as the program does: the same
 * order of opening, the same refusals, the same output bytes. Prints
 * nothing. `report` may be NULL; when given, it is written on success. */
SPECGATE_API specgate_status specgate_gate_file(const char* input, const char* output,
                                                const specgate_file_options* options,
                                                specgate_file_report* report);

#ifdef __cplusplus
}
#endif

#endif
