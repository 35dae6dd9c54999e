// The bundled example, gated at the README's redparams, gives the same bytes
// on every machine and build: these digests were taken on x86-64, and the
// README's table of silent blocks is checked against the same runs.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

namespace {

// Runs the sha256sum command and keeps the first 64 characters of its line, the digest in hex; the
// file name that follows is cut off. When nothing was printed the result is an empty string, which
// equals none of the digests in the test.
std::string sha256(const std::string& path)
{
    const RunResult r = runProgram("sha256sum", {path});
    return r.out.substr(0, 64);
}

// The rows "| redparam | threshold | silent blocks |" of the README's table.
std::map<std::string, int> silentBlocksInTheReadme()
{
    std::ifstream readme(std::string(SPECGATE_SOURCE_DIR) + "/README.md");
    const std::string text{std::istreambuf_iterator<char>(readme), std::istreambuf_iterator<char>()};
    std::map<std::string, int> rows;
    const auto table = text.find("| redparam | threshold | silent blocks |");
    // Without the heading the map stays empty, and the size check in the test fails before a row
    // is looked up.
    if (table == std::string::npos)
        return rows;
    std::istringstream lines(text.substr(table));
    std::string line;
    std::getline(lines, line);  // the heading
    std::getline(lines, line);  // |---|
    while (std::getline(lines, line) && line.rfind("| ", 0) == 0) {
        std::istringstream cells(line);
        std::string bar, redparam, threshold, silent;
        // Words are split at white space, so a cell must be a single word: "| 2 | 20 | 7 |" would
        // give rows["2"] = 7.
        cells >> bar >> redparam >> bar >> threshold >> bar >> silent;
        rows[redparam] = std::stoi(silent);
    }
    return rows;
}

// Counts the blocks of 1024 bytes (512 samples) after the header that hold nothing but zero bytes.
// A shorter last block counts too, as substr stops at the end.
int silentBlocks(const std::string& gated)
{
    int silent = 0;
    for (std::size_t at = 44; at < gated.size(); at += 1024) {
        const std::string block = gated.substr(at, 1024);
        silent += block.find_first_not_of('\0') == std::string::npos;
    }
    return silent;
}

TEST_F(Program, BundledExampleGivesTheSameBytesEverywhere)
{
    const std::string example = std::string(SPECGATE_SOURCE_DIR) + "/examples/noisy.wav";
    const std::string peaks = "12d2290831615e773e567259d4d0c623384fc8ab5925c64ea6b7906b08901fa0";
    const struct {
        std::string redparam;
        std::string output;
    } cases[] = {
        {"0.5", "23553c6f0938a47a3c156378c42475a51e30aa779a872ef7de299c02744754a5"},
        {"1", "473c29289e7834ffbaa0837887479e70114161e90ca1e44167b8a42957df769e"},
        {"2", "800c874c96e61788e70239844156d961064ebbfb9c7db12e8bc830b9e071ff18"},
        {"4", "39799814d0e9dba81d6d2054c011fe1ff05d10d00fc8fc032b1f95e39f306481"},
    };
    const std::map<std::string, int> readme = silentBlocksInTheReadme();
    ASSERT_EQ(readme.size(), std::size(cases)) << "the README's table of silent blocks";
    for (const auto& c : cases) {
        const std::string lines = dir.path("peaks.txt");
        const RunResult r = specgate({example, out, c.redparam}, {.stdoutPath = lines});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(sha256(out), c.output) << "redparam " << c.redparam;
        // The peaks are the same at all four redparams: gating does not change what is printed.
        EXPECT_EQ(sha256(lines), peaks);
        // The local string named lines hides the function, hence the leading colons.
        EXPECT_EQ(::lines(readFile(lines)).size(), 157u);
        EXPECT_EQ(silentBlocks(readFile(out)), readme.at(c.redparam)) << "redparam " << c.redparam;
    }
}

}  // namespace
