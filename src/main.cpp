/*
 * Runs spectral gating from the command line, answering --help and --version itself and leaving
 * the audio work to gateFile. Standard descriptors are filled first, before any file is opened,
 * and the arguments are checked next. Hints get standard error only when that is a terminal, and a
 * null pointer otherwise. Each failure caught from gateFile becomes one line on standard error and
 * exit status 1.
 */
#include "errors.h"
#include "gatefile.h"
#include "hints.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <unistd.h>

namespace {

const char* const usage = "specgate infile.wav outfile.wav [redparam]";

const char* const help =
    "usage: specgate infile.wav outfile.wav [redparam]\n"
    "\n"
    "Takes low-level noise out of a 16-bit PCM WAV file by spectral gating: in\n"
    "every block of 512 samples, each frequency bin below 10 x redparam is cleared.\n"
    "\n"
    "  infile.wav   the input: a canonical 44-byte WAV header, then 16-bit samples\n"
    "  outfile.wav  created, or emptied: the input's header, then the gated samples\n"
    "  redparam     the reduction parameter, a number (default 1)\n"
    "\n"
    "Prints each block's peak magnitude on standard output, one line per block.\n"
    "The manual: man specgate\n";

// A descriptor of 0, 1 or 2 that is closed at start would go to the first
// file the program opens, and standard output's lines into the WAV file.
// Each closed one is taken by /dev/null instead; returns whether standard
// output was among them.
bool fillClosedStandardStreams()
{
    bool outputClosed = false;
    // Going upward matters: with 0 and 1 both closed, the pass for 0 takes 0, so the pass for 1 is
    // sure to get 1.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        outputClosed = outputClosed || fd == 1;
        // open takes the lowest free descriptor, which is this one.
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            std::_Exit(1);
    }
    return outputClosed;
}

int standardOutputFailed()
{
    std::cerr << "Write error: standard output" << std::endl;
    return 1;
}

int printToStandardOutput(const char* text)
{
    // fputs may only fill the C buffer, so a full disk can first show at the flush; both must
    // succeed before status 0 is returned.
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0)
        return standardOutputFailed();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool outputClosed = fillClosedStandardStreams();

    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return printToStandardOutput(help);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return printToStandardOutput("specgate " SPECGATE_VERSION "\n");
    if (argc < 3) {
        std::cerr << usage << std::endl;
        return 1;
    }
    // By now /dev/null stands in for the closed descriptor and would swallow the peak lines
    // without an error, so the run ends before the output file is touched.
    if (outputClosed)
        return standardOutputFailed();

    const Hints hints(isatty(STDERR_FILENO) ? stderr : nullptr);
    hints.arguments(argc, argv);
    // atof reads a leading number and drops the rest: "2.5x" gives 2.5, and "abc" gives 0.
    const double redparam = argc > 3 ? std::atof(argv[3]) : 1.0;

    try {
        gateFile(argv[1], argv[2], redparam, stdout, bestVectorUnit(), hints);
        return 0;
    } catch (const FileOpenError& e) {
        std::cerr << "File open error: " << e.name << std::endl;
    } catch (const ShortHeaderError& e) {
        std::cerr << "Input is shorter than a WAV header: " << e.name << std::endl;
    } catch (const ReadError& e) {
        std::cerr << "Read error: " << e.name << std::endl;
    } catch (const SameFileError& e) {
        std::cerr << "Input and output are the same file: " << e.name << std::endl;
    } catch (const SameAsStandardOutputError& e) {
        std::cerr << "Output and standard output are the same file: " << e.name << std::endl;
    } catch (const WriteError& e) {
        std::cerr << "Write error: " << e.name << std::endl;
    } catch (const std::bad_alloc&) {
        std::cerr << "out of memory" << std::endl;
    }
    // Reached only through one of the handlers, since success returns inside the try block.
    return 1;
}
