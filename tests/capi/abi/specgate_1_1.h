/* specgate.h as version 1.1.0 gave it, frozen: what a client built against
 * that version saw (tests/capi/abi/client_1_1.c), which every later version
 * 1 library must still serve. Never edit it. */
/* specgate: the exact spectral gate as a C library.
 *
 * Blocks of SPECGATE_BLOCK_SIZE signed 16-bit samples go through a forward
 * FFT; every bin whose magnitude is below 10 x redparam is cleared; the
 * inverse FFT gives the gated samples. Each block's peak magnitude (the
 * largest of bins 0 .. 255, before gating) is reported. The results are
 * bit-identical to the specgate program's on every machine and vector unit.
 *
 * Usable from C99 and C++. No exceptions cross this interface: functions
 * return a specgate_status, and specgate_last_failure() tells more.
 */
#ifndef SPECGATE_1_1_H
#define SPECGATE_1_1_H

#include <stddef.h>
#include <stdint.h>

#if defined(SPECGATE_BUILDING_LIBRARY) && defined(__GNUC__)
#define SPECGATE_API __attribute__((visibility("default")))
#else
#define SPECGATE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum { SPECGATE_BLOCK_SIZE = 512 };

typedef enum specgate_status {
    SPECGATE_OK = 0,
    SPECGATE_FILE_OPEN_ERROR,        /* "File open error: NAME" */
    SPECGATE_SHORT_HEADER,           /* "Input is shorter than a WAV header: IN" */
    SPECGATE_READ_ERROR,             /* "Read error: IN" */
    SPECGATE_WRITE_ERROR,            /* "Write error: OUT" */
    SPECGATE_SAME_FILE,              /* "Input and output are the same file: OUT" */
    SPECGATE_OUTPUT_IS_PEAK_OUTPUT,  /* "Output and standard output are the same file: OUT" */
    SPECGATE_INPUT_IS_PEAK_OUTPUT,   /* "Input and standard output are the same file: IN" */
    SPECGATE_OUTPUT_BUSY,            /* "Output is being written by another run: OUT" */
    SPECGATE_OUT_OF_MEMORY,          /* "out of memory" */
    SPECGATE_INVALID_ARGUMENT,       /* a null pointer, or a vector unit this machine lacks */
    SPECGATE_STOPPED                 /* an event callback asked to stop */
} specgate_status;

/* Which file a failure concerns. */
typedef enum specgate_role {
    SPECGATE_NO_FILE = 0,
    SPECGATE_INPUT,
    SPECGATE_OUTPUT
} specgate_role;

typedef struct specgate_failure {
    specgate_status status;
    int system_error;  /* errno of the system call that failed, or 0 */
    specgate_role role;
    const char* file;    /* the name concerned, exactly as given; "" when none */
    const char* message; /* the program's message for it, without a newline */
} specgate_failure;

/* The most recent failure on the calling thread (status SPECGATE_OK before
 * any). Valid until the thread's next call into the library. */
SPECGATE_API const specgate_failure* specgate_last_failure(void);

/* The version, such as "1.1.0". */
SPECGATE_API const char* specgate_version(void);

/* The vector instructions the gate runs on. Every unit gives the same bits;
 * only the speed differs. A unit passed to the library is one of these
 * values; no other is allowed. */
typedef enum specgate_unit {
    SPECGATE_UNIT_BEST = 0, /* AVX2 where the processor has it, else SSE2 on x86, else portable */
    SPECGATE_UNIT_PORTABLE,
    SPECGATE_UNIT_SSE2,
    SPECGATE_UNIT_AVX2
} specgate_unit;

/* Whether this build and this machine have the unit. */
SPECGATE_API int specgate_unit_available(specgate_unit unit);

/* ---- Streaming: samples in any chunking ---- */

typedef struct specgate_gate specgate_gate;

/* A gate with threshold 10 x redparam. NULL on failure (out of memory, or a
 * unit this machine lacks). */
SPECGATE_API specgate_gate* specgate_gate_new(double redparam, specgate_unit unit);
SPECGATE_API void specgate_gate_free(specgate_gate* gate);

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

typedef struct specgate_file_events {
    void* context;
    /* Once the input is open and its 44 header bytes read, before the output
     * is created. samples_in_file: how many samples a regular input holds
     * after its header, or -1 for a pipe or a device. May be NULL. */
    void (*header)(void* context, const unsigned char header[44], long long samples_in_file);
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
    double redparam;         /* 1.0 for the program's default */
    specgate_unit unit;      /* SPECGATE_UNIT_BEST */
    int peak_output;         /* descriptor the caller prints the peaks to (the program: 1); -1 for none */
    int count_clipped;       /* non-zero: count the samples clipped to 16 bits (costs a little time) */
    const specgate_file_events* events; /* may be NULL */
} specgate_file_options;

typedef struct specgate_file_report {
    long long blocks;          /* blocks gated and written */
    long long declared;        /* samples the header declares (0 when it declares none) */
    long long missing;         /* of those, how many the input did not supply (written as zeros) */
    long long clipped;         /* samples clipped to 16 bits, when counted */
} specgate_file_report;

/* Sets the options to the program's defaults. */
SPECGATE_API void specgate_file_options_init(specgate_file_options* options);

/* Gates the WAV file `input` into `output` as the program does: the same
 * order of opening, the same refusals, the same output bytes. Prints
 * nothing. `report` may be NULL. */
SPECGATE_API specgate_status specgate_gate_file(const char* input, const char* output,
                                                const specgate_file_options* options,
                                                specgate_file_report* report);

#ifdef __cplusplus
}
#endif

#endif
