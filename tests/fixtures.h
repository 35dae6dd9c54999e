#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(const std::string& name) const { return (root / name).string(); }

private:
    std::filesystem::path root;
};

// The canonical 44-byte PCM header with the given data size field.
std::string wavHeader(std::int32_t dataSize, std::int16_t channels = 1);
std::string sampleBytes(const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> decodeSamples(const std::string& bytes);
// Header declaring exactly the given samples, followed by them.
std::string wavFile(const std::vector<std::int16_t>& samples, std::int16_t channels = 1);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

struct RunResult {
    int status;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Where and how the program's standard streams are set up.
struct RunOptions {
    std::string stdinPath = "/dev/null";
    // Standard output goes to this file when given, and is then not captured.
    std::string stdoutPath = "";
    bool emptyStdoutFile = true;  // false: written after what the file holds
    // Standard error: a file (as a script's redirection would), a pipe, or
    // the slave side of a pseudo-terminal, as a person at a terminal has it.
    enum class Stream { file, pipe, terminal } stderrTo = Stream::file;
    std::vector<int> closed = {};               // descriptors closed before the program starts
    std::vector<std::string> environment = {};  // NAME=value, added to this process's
    // A command that the program itself runs under (such as setpriv), for
    // the program's own runs (program_fixture.h).
    std::vector<std::string> prefix = {};
};

// Runs the program (looked up in PATH if it has no slash) with the given
// arguments.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});
