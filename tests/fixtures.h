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

// Runs the program (looked up in PATH if it has no slash) with the given
// arguments and standard input from stdinPath. Standard output goes to
// stdoutPath when given, and is then not captured.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdoutPath = "", const std::string& stdinPath = "/dev/null");
