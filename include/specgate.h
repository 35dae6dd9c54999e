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
 * A size smaller than version 1.2's layout, or above 4096, which no struct
 * will reach, is SPECGATE_INVALID_ARGUMENT.
 * Version 1.1's structs had no size, and its specgate_file_options_init
 * was a function of the library: the library still takes them from the
 * programs built against 1.1, telling the layouts apart by the options'
 * first bytes. Options that read as neither layout, and options that read
 * as both (on 32-bit targets only, as from a redparam from 5.2e-318 to
 * 8.5e-314), are SPECGATE_INVALID_ARGUMENT, never run as the other layout
 * (docs/library.md tells which).
 *
 * Symbol versions: every function of the shared library has one
 * (SPECGATE_1.3 for all that 1.3 has); a later change of a struct's layout
 * or a callback's meaning comes as a new version of the functions that
 * take it, the old one kept for the programs linked before.
 */
#ifndef SPECGATE_H
#define SPECGATE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "specgate_version.h"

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
    SPECGATE_OUT_OF_MEMORY = 9,          /* "Out of memory" */
    SPECGATE_INVALID_ARGUMENT = 10,      /* "Invalid argument: WHAT": a null pointer, a vector unit this
                                            machine lacks, a struct's size ... */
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
/* The same as a number, major * 10000 + minor * 100 + patch (10300 for
 * 1.3.0), to compare with SPECGATE_VERSION_NUMBER. */
SPECGATE_API int specgate_version_number(void);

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

/* Copies those samples to `samples` (room for specgate_gate_pending of
 * them; may be NULL when there are none) and returns how many: pushed into
 * a new gate of the same redparam, they complete no block and leave it as
 * this one is, so that a gate can be copied or saved mid-stream. 0 for
 * NULL. */
SPECGATE_API size_t specgate_gate_pending_samples(const specgate_gate* gate, int16_t* samples);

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

/* Callbacks must not throw: a C++ exception that one lets out, of whatever
 * type, ends the run with SPECGATE_INTERNAL_ERROR (SPECGATE_OUT_OF_MEMORY
 * for std::bad_alloc). */
typedef struct specgate_file_events {
    size_t size; /* sizeof(specgate_file_events), set by specgate_file_events_init */
    void* context;
    /* Once the input is open and its 44 header bytes read, before the output
     * is created. samples_in_file: how many samples a regular input holds
     * after its header, or -1 for a pipe or a device. Returning non-zero
     * stops the run before the output is opened: nothing is created or
     * emptied, and the call returns SPECGATE_STOPPED. May be NULL. */
    int (*header)(void* context, const unsigned char header[44], long long samples_in_file);
    /* After each block is in the output (perhaps still in its buffer).
     * Returning non-zero stops the run, and the call returns
     * SPECGATE_STOPPED: a regular output is left as it was; a stream (see
     * specgate_gate_file) gets what is buffered. May be NULL. */
    int (*block)(void* context, double peak);
    /* While a read of the input or a write of the output waits, when a signal
     * interrupts it (and, for the output, every tenth of a second of the
     * wait); and once the last block is written and once a regular
     * output's new file is synced, just before the commit (see
     * specgate_gate_file). Returning non-zero stops the run as block does,
     * without waiting to write out the rest; zero goes on. May be NULL (go
     * on waiting). */
    int (*interrupted)(void* context);
    /* Since 1.3. Each warning the program gives about the header (after the
     * header event, before the output is opened) and at the end of a run
     * (once the output is complete and closed, and only then): as the WAV
     * stream's warning event. Also: a new file left by an interrupted run
     * that was replaced (once the output is claimed), and a lock of another
     * program's, not a run's, that refused the run (before it returns
     * SPECGATE_OUTPUT_BUSY or SPECGATE_INPUT_BUSY). Only when this is set
     * are the warnings worded. May be NULL. */
    void (*warning)(void* context, const char* text);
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
 * nothing. `options` may be NULL for the defaults of
 * specgate_file_options_init. `report` may be NULL; when given, it is
 * written on success.
 * A regular output is not touched until the whole run has succeeded: the
 * result is written to OUTPUT.specgate-unfinished beside it (through a
 * symbolic link, beside the file it leads to; a short name where the
 * folder's names are too short; in TMPDIR where the folder cannot be
 * written) and then committed, so that on any failure or stop before the
 * commit it is as it was. The commit renames the new file onto the name
 * (synced first) where that keeps the output's owner, group, mode,
 * extended attributes and inode flags, and copies it into the output
 * anywhere else (a second hard link, another owner, a folder the caller
 * cannot write, a mount point, a refused rename). The events' interrupted
 * is asked once more before the commit; once it has begun, signals are
 * held off in the calling thread until it is done. Only an output that is
 * no regular file (a FIFO, a pipe, a device) is written as the run goes. */
SPECGATE_API specgate_status specgate_gate_file(const char* input, const char* output,
                                                const specgate_file_options* options,
                                                specgate_file_report* report);

/* ---- What the program warns about, as data and in its words ----
 *
 * The program warns a person at a terminal about inputs that are almost
 * certainly a mistake and about what a run did not do as asked. The
 * analysis is data (specgate_check_header), and one wording of it
 * (specgate_header_warning, specgate_report_warning) serves every client,
 * so that the program, the Python module and any other word the same
 * findings the same way. The texts are single lines in UTF-8 as far as the
 * input's name is, without a newline and without the program's
 * "specgate: warning: " before them; the input's name appears exactly as
 * given (the program escapes the whole line for its terminal with
 * specgate_printable). The words may change between versions; the data's
 * meaning does not.
 *
 * Every text call follows snprintf: it writes at most capacity - 1 bytes
 * and a terminating NUL (nothing when capacity is 0, and text may then be
 * NULL) and sets *length (if length is not NULL) to the whole text's length
 * without the NUL, so that a caller whose buffer was too small can call
 * again with *length + 1. Nothing is allocated across the interface. These
 * calls keep no state and may be made from any thread. */

/* Fields of the 44 header bytes that are not those of the canonical 16-bit
 * PCM header (specgate_header_findings.differences). The values never
 * change. */
enum {
    SPECGATE_DIFFERS_RIFF_ID = 0x01,    /* bytes 0-3 are not "RIFF" */
    SPECGATE_DIFFERS_WAVE_ID = 0x02,    /* bytes 8-11 are not "WAVE" */
    SPECGATE_DIFFERS_FMT_ID = 0x04,     /* bytes 12-15 are not "fmt " */
    SPECGATE_DIFFERS_FMT_SIZE = 0x08,   /* bytes 16-19, the fmt chunk's size, are not 16 */
    SPECGATE_DIFFERS_FORMAT_TAG = 0x10, /* bytes 20-21, the format tag, are not 1 (PCM) */
    SPECGATE_DIFFERS_BITS = 0x20,       /* bytes 34-35, bits per sample, are not 16 */
    SPECGATE_DIFFERS_DATA_ID = 0x40     /* bytes 36-39 are not "data" */
};

/* What the data size (bytes 40-43) means for the run
 * (specgate_header_findings.data_size_findings). The values never change. */
enum {
    /* 0x7ffff000 (sox, espeak-ng), 0x7fffffff, 0x80000000 (arecord) or
     * 0xffffffff (ffmpeg): what producers write when they stream to a pipe
     * and do not know the length. */
    SPECGATE_SIZE_STREAMING = 0x01,
    /* 0x80000000 or more: read as negative, so that no sample is processed
     * and the output is the header alone. */
    SPECGATE_SIZE_2GIB_OR_MORE = 0x02,
    /* A regular file holds fewer samples after byte 44 than declared: the
     * rest are written as zeros. */
    SPECGATE_SIZE_MORE_THAN_FILE = 0x04,
    /* A regular file holds more samples after byte 44 than declared, which
     * are left out: usual after a canonical header (chunks after the data),
     * and a sign that the data does not begin at byte 44 after another
     * header (a LIST or fact chunk, an 18-byte or extensible fmt chunk). */
    SPECGATE_SIZE_LESS_THAN_FILE = 0x08
};

/* What the 44 header bytes say, against what the file holds. Grows at the
 * end only: set size with specgate_header_findings_init before the first
 * use; the library then reads and writes only the members within size. */
typedef struct specgate_header_findings {
    size_t size;                 /* sizeof (specgate_header_findings), set by init */
    unsigned differences;        /* SPECGATE_DIFFERS_* bits; 0 for a canonical header */
    unsigned data_size_findings; /* SPECGATE_SIZE_* bits */
    /* The header's fields, as they are (whether or not they differ). The
     * fmt chunk's numbers mean something only where fmt_id is "fmt ". */
    unsigned char riff_id[4];    /* bytes 0-3, where "RIFF" belongs */
    unsigned char wave_id[4];    /* bytes 8-11, where "WAVE" belongs */
    unsigned char fmt_id[4];     /* bytes 12-15, where "fmt " belongs */
    unsigned char data_id[4];    /* bytes 36-39, where "data" belongs */
    uint32_t fmt_size;           /* bytes 16-19 */
    uint16_t format_tag;         /* bytes 20-21 */
    uint16_t channels;           /* bytes 22-23 */
    uint32_t sample_rate;        /* bytes 24-27 */
    uint32_t byte_rate;          /* bytes 28-31 */
    uint16_t bits_per_sample;    /* bytes 34-35 */
    uint32_t data_size;          /* bytes 40-43, unsigned */
    /* The samples the run takes: data_size read as signed, halved toward
     * zero, and 0 where that is negative (as specgate_file_report.declared). */
    long long declared;
    /* Samples a regular file holds after byte 44 (its size - 44, halved),
     * or -1 for a pipe or a device, whose length is known only at its end
     * and which cannot be read a second time. */
    long long samples_in_file;
} specgate_header_findings;

/* Sets size, and every other member to 0. Inline, as the file structs'
 * init functions are, so that size is that of the caller's struct. */
static inline void specgate_header_findings_init(specgate_header_findings* findings)
{
    memset(findings, 0, sizeof *findings);
    findings->size = sizeof *findings;
}

/* Analyses the 44 header bytes of an input that holds samples_in_file
 * samples after them (-1, or any negative number, for a pipe or a device):
 * the arguments of the specgate_file_events header event. The findings'
 * size must have been set by init. SPECGATE_INVALID_ARGUMENT for a NULL
 * pointer or a size smaller than this version's. */
SPECGATE_API specgate_status specgate_check_header(const unsigned char header[44], long long samples_in_file,
                                                   specgate_header_findings* findings);

/* The program's warning number `index` (0, 1, 2 ...) about the header, for
 * the input named `input` as it was given; *length 0 when there are no more
 * (a warning is never empty). In this order, each when it applies:
 *   - a header that is not canonical: what differs, and that bytes 40-43
 *     are taken as the data size all the same;
 *   - a streaming size: how many samples will be written, and how many of
 *     them the file holds;
 *   - a size of 2 GiB or more: nothing is processed; after a canonical
 *     header, a command that cuts the file into parts below 2 GiB; after
 *     another, the samples the file holds instead;
 *   - more declared than the file holds: how many will be zeros;
 *   - after a header that is not canonical, less declared than the file
 *     holds: how few will be processed;
 *   - after a header that is not canonical or a streaming size, a command
 *     that makes a canonical copy, fitted to the channels and rate (read
 *     big-endian after "RIFX").
 * A command names the input quoted for the shell, or INPUT.wav where the
 * name would not survive a terminal (specgate_printable changes it) or
 * where the input cannot be read twice (samples_in_file -1); for the
 * latter it says to save the stream to that file first. */
SPECGATE_API specgate_status specgate_header_warning(const specgate_header_findings* findings, const char* input,
                                                     size_t index, char* text, size_t capacity, size_t* length);

/* The program's warning number `index` at the end of a run that
 * specgate_gate_file reported in `report`, as specgate_header_warning:
 *   - samples that the input did not supply and that were written as
 *     zeros, beyond those that the header's warnings already told of (for
 *     a pipe, all; for a regular file, those that went missing while it
 *     was read);
 *   - samples clipped to the 16-bit range, when they were counted.
 * findings: the header's, from the run's header event; NULL when none
 * were taken, and then every missing sample is told of. */
SPECGATE_API specgate_status specgate_report_warning(const specgate_file_report* report,
                                                     const specgate_header_findings* findings, const char* input,
                                                     size_t index, char* text, size_t capacity, size_t* length);

/* The text_length bytes of text as the program shows them on a terminal,
 * following snprintf as above: C0 controls, DEL, the C1 controls (as one
 * byte or as UTF-8 spells them) and every byte that begins no well-formed
 * UTF-8 sequence (RFC 3629: no overlong form, no UTF-16 surrogate, nothing
 * above U+10FFFF, no sequence cut short) become \xNN; all else is kept. */
SPECGATE_API specgate_status specgate_printable(const char* text, size_t text_length, char* shown, size_t capacity,
                                                size_t* length);

/* ---- WAV files in any pieces, without I/O ----
 *
 * The file rules of specgate_gate_file, for bytes that come from anywhere
 * (a buffer, a socket, a ReadableStream, an io.BytesIO): the stream reads
 * nothing and writes nothing itself. The caller pushes the bytes of a WAV
 * file in pieces of any size and gets, through events, what the program
 * would write and say:
 *   - once 44 bytes are in: the header event, with the header's findings;
 *     then the output's first 44 bytes, the header as it is; then the
 *     header's warnings;
 *   - for each block of SPECGATE_BLOCK_SIZE samples completed: its gated
 *     samples (16-bit little-endian) to output, then its peak;
 *   - at finish: the samples the header declares that were not pushed, as
 *     zeros, and the last, short block; then the end of the run's warnings
 *     and the report.
 * The bytes and peaks are those of specgate_gate_file on a file holding the
 * same bytes, bit for bit: the header's data size (bytes 40-43) read as
 * signed and halved toward zero (none when negative) is what the run
 * takes; bytes beyond it are left out; a last odd byte is a sample's low
 * byte; fewer than 44 bytes in all is SPECGATE_SHORT_HEADER with nothing
 * written. Every call after one that did not return SPECGATE_OK, and after
 * finish, returns SPECGATE_INVALID_ARGUMENT: such a stream is only freed.
 *
 * Callbacks must not throw: a C++ exception that one lets out, of any type,
 * ends the call with SPECGATE_INTERNAL_ERROR. A stream is used by one
 * thread at a time; streams are independent of each other. */

typedef struct specgate_wav_stream specgate_wav_stream;

/* What the stream tells as it goes; each may be NULL. Returning non-zero
 * from one stops the stream: the call returns SPECGATE_STOPPED and nothing
 * more is told. Grows at its end, as the file structs do ("Growth"); set
 * size and defaults with specgate_wav_events_init. */
typedef struct specgate_wav_events {
    size_t size; /* the struct's size as the caller's header has it, set by specgate_wav_events_init */
    void* context;
    /* Once the 44 header bytes are in, before any output: the bytes, and
     * what they say against the input's length (specgate_check_header's
     * findings, with this version's size; valid during the call).
     * Returning non-zero stops before a byte of output is given. */
    int (*header)(void* context, const unsigned char header[44], const specgate_header_findings* findings);
    /* The output's next count bytes (valid during the call): the header,
     * then each block's samples in one call. */
    int (*output)(void* context, const unsigned char* bytes, size_t count);
    /* A block's peak magnitude, after its bytes have gone to output. */
    int (*block)(void* context, double peak);
    /* Each warning the program gives about the header (after the header
     * event) and at the end of a run (during finish): one line of text,
     * NUL-terminated, valid during the call, as specgate_header_warning and
     * specgate_report_warning word it. A warning never stops the stream.
     * Only when this is set are the warnings worded. */
    void (*warning)(void* context, const char* text);
} specgate_wav_events;

/* How the stream is made. Grows at its end, as the events do; set size and
 * defaults with specgate_wav_options_init. */
typedef struct specgate_wav_options {
    size_t size;         /* the struct's size as the caller's header has it, set by specgate_wav_options_init */
    double redparam;     /* 1.0, the program's default */
    specgate_unit unit;  /* SPECGATE_UNIT_BEST */
    int count_clipped;   /* non-zero: count the samples clipped to 16 bits (costs a little time); 0 */
    const char* input;   /* the input's name as given, for the warnings and the short header's message
                            (copied when the stream is made); NULL, the default, for "" */
    long long input_bytes; /* the input's whole length in bytes, header included, where it is known (a
                              regular file, a buffer, a Blob); -1, the default, where it is not (a pipe, a
                              socket): the findings' samples_in_file, and so the warnings, depend on it */
    const specgate_wav_events* events; /* copied when the stream is made; NULL, the default, for none */
} specgate_wav_options;

/* Set size to `size` (pass sizeof of the caller's struct) and every field
 * within it to its default; a struct smaller than this version's first
 * layout is left as it is, and refused by specgate_wav_stream_new. Not
 * inline: the defaults are the library's that runs. */
SPECGATE_API void specgate_wav_options_init(specgate_wav_options* options, size_t size);
SPECGATE_API void specgate_wav_events_init(specgate_wav_events* events, size_t size);

/* A stream for one WAV file, in *stream (NULL on failure).
 * SPECGATE_INVALID_ARGUMENT for a NULL pointer, a unit this machine lacks
 * or a struct's size; SPECGATE_OUT_OF_MEMORY. */
SPECGATE_API specgate_status specgate_wav_stream_new(const specgate_wav_options* options,
                                                     specgate_wav_stream** stream);
/* Frees the stream, finished or not; NULL is allowed, and does nothing. */
SPECGATE_API void specgate_wav_stream_free(specgate_wav_stream* stream);

/* Takes the next count bytes of the file (bytes may be NULL when count is
 * 0), telling the events of all that they complete before it returns. */
SPECGATE_API specgate_status specgate_wav_stream_push(specgate_wav_stream* stream, const void* bytes, size_t count);

/* The end of the input: gives the declared samples that were not pushed as
 * zeros and the last, short block, tells the end of the run's warnings, and
 * writes the report (may be NULL; its size set by specgate_file_report_init)
 * as specgate_gate_file's. SPECGATE_SHORT_HEADER, naming the input, when
 * fewer than 44 bytes came. */
SPECGATE_API specgate_status specgate_wav_stream_finish(specgate_wav_stream* stream, specgate_file_report* report);

/* specgate_wav_stream_finish a part at a time, for a caller that hands the
 * output on between calls (an iterator, a slow writer, a check for
 * Ctrl-C) rather than from within the output event: ends the input and
 * gives at most `bytes` bytes of the rest through the events, in whole
 * blocks (at least one block each call). *done is set to 1 once all is
 * given and told, and the report is then written as
 * specgate_wav_stream_finish writes it; to 0 while more is left, and the
 * call is then made again. A header that declares 2 GiB and a file that
 * holds none of it are so gated a megabyte at a time. From its first call
 * on, push is refused (SPECGATE_INVALID_ARGUMENT). Since 1.4. */
SPECGATE_API specgate_status specgate_wav_stream_finish_part(specgate_wav_stream* stream, size_t bytes,
                                                             specgate_file_report* report, int* done);

/* The length in bytes of the whole output (the 44 header bytes and the
 * declared samples) once the header is in, so that a caller can make room
 * for it at the header event; -1 before, and for NULL. */
SPECGATE_API long long specgate_wav_stream_output_bytes(const specgate_wav_stream* stream);

/* How many more bytes the stream takes: the rest of the header, then the
 * rest of the declared data (0 once it has all it takes, and for NULL).
 * A reader need read no further, as the bytes past it are left out (the
 * whole-file call reads no further); pushing them does no harm. */
SPECGATE_API long long specgate_wav_stream_bytes_wanted(const specgate_wav_stream* stream);

/* ---- Statuses by name ---- */

/* The status's name without "SPECGATE_", such as "FILE_OPEN_ERROR" (the
 * code that the JavaScript package's errors carry); "UNKNOWN" for a value
 * this version does not have. */
SPECGATE_API const char* specgate_status_name(specgate_status status);

#ifdef __cplusplus
}
#endif

#endif
