#pragma once

// What the tests that run the program as a process share.

#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

inline const std::string usage = "specgate infile.wav outfile.wav [redparam]\n";

// What the new file beside a regular output is named, the output's name
// before it, until the run renames it onto the output.
inline const std::string unfinishedSuffix = ".specgate-unfinished";

// The command the program of a cross build runs under (qemu-user), if any.
#ifdef SPECGATE_EMULATOR
inline const char* const emulator = SPECGATE_EMULATOR;
#else
inline const char* const emulator = nullptr;
#endif

// Whether SPECGATE_WRAPPER names a command (valgrind) to run the program under.
inline bool underWrapper()
{
    const char* wrapper = std::getenv("SPECGATE_WRAPPER");
    return wrapper != nullptr && *wrapper != '\0';
}

// The words that start the program: SPECGATE_WRAPPER, when set, is a
// command to run it under, such as "valgrind --error-exitcode=99 -q"; else
// the emulator, if any.
inline std::vector<std::string> programCommand(const std::vector<std::string>& args)
{
    const char* wrapper = std::getenv("SPECGATE_WRAPPER");
    if (wrapper == nullptr || *wrapper == '\0')
        wrapper = emulator;
    std::vector<std::string> command;
    std::istringstream words(wrapper != nullptr ? wrapper : "");
    for (std::string word; words >> word;)
        command.push_back(word);
    command.push_back(SPECGATE_PATH);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

inline RunResult specgate(const std::vector<std::string>& args, const RunOptions& options = {})
{
    std::vector<std::string> command = options.prefix;
    for (const std::string& word : programCommand(args))
        command.push_back(word);
    return runProgram(command.front(), std::vector<std::string>(command.begin() + 1, command.end()), options);
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The lines a terminal showed, without the carriage returns it adds.
inline std::vector<std::string> terminalLines(const std::string& text)
{
    std::vector<std::string> result = lines(text);
    for (std::string& line : result)
        std::erase(line, '\r');
    return result;
}

// The inode number of the file at path, 0 where there is none.
inline ino_t inodeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

inline std::vector<std::int16_t> outputSamples(const std::string& path)
{
    return decodeSamples(readFile(path).substr(44));
}

class Program : public ::testing::Test {
protected:
    TempDir dir;
    std::string in = dir.path("in.wav");
    std::string out = dir.path("out.wav");
};

// A recording of twelve blocks, rec.wav, in the test's folder.
class ProgramOnARecording : public Program {
protected:
    std::string rec = dir.path("rec.wav");
    std::string recording = wavFile(noise(6000, 5000));

    void SetUp() override { writeFile(rec, recording); }

    // The output and peak lines of rec.wav, as it is now, gated as a regular file.
    RunResult gatedWhole(std::string& output)
    {
        const std::string whole = dir.path("whole.wav");
        const RunResult r = specgate({rec, whole});
        EXPECT_EQ(r.status, 0);
        output = readFile(whole);
        std::filesystem::remove(whole);
        return r;
    }
};

