// The program as installed, and the README's batch recipe as written.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST_F(Program, InstallsProgramAndManualPage)
{
    if (emulator != nullptr)
        GTEST_SKIP() << "runs the installed program directly, which a foreign binary cannot";
    const std::string prefix = dir.path("prefix");
    const RunResult install = runProgram("cmake", {"--install", SPECGATE_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_TRUE(std::filesystem::exists(prefix + "/share/man/man1/specgate.1"));

    writeFile(in, wavFile(std::vector<std::int16_t>(512, 640)));
    const RunResult r = runProgram(prefix + "/bin/specgate", {in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "10\n");
    EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(512, 640));
}

// The shell block that follows the "## Batch use" heading of README.md.
std::string batchRecipe()
{
    std::ifstream readme(std::string(SPECGATE_SOURCE_DIR) + "/README.md");
    const std::string text{std::istreambuf_iterator<char>(readme), std::istreambuf_iterator<char>()};
    const auto section = text.find("## Batch use");
    const auto start = text.find("```sh\n", section);
    const auto end = text.find("```", start + 6);
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos)
        return "";
    return text.substr(start + 6, end - start - 6);
}

TEST_F(Program, BatchRecipeFromTheReadme)
{
    if (emulator != nullptr)
        GTEST_SKIP() << "the shell runs the program directly, which a foreign binary cannot";
    const std::string recipe = batchRecipe();
    ASSERT_FALSE(recipe.empty()) << "no shell block under \"## Batch use\" in README.md";

    std::filesystem::create_directories(dir.path("recordings/day two"));
    // take.wav and take.WAV, which differ only in case, keep outputs of their own.
    const std::vector<std::string> names = {"recordings/a.wav", "recordings/day two/b c.wav", "recordings/-d.wav",
                                            "recordings/E.WAV", "recordings/take.wav", "recordings/take.WAV"};
    for (std::size_t i = 0; i < names.size(); ++i)
        writeFile(dir.path(names[i]), wavFile(noise(900 + 300 * static_cast<int>(i), 3000, static_cast<unsigned>(i))));

    const std::string bin = std::filesystem::path(SPECGATE_PATH).parent_path().string();
    const auto runRecipe = [&] {
        return runProgram("sh", {"-c", "cd \"$1\" && PATH=\"$2:$PATH\" && eval \"$3\"", "sh", dir.path(""), bin, recipe});
    };
    const RunResult r = runRecipe();
    ASSERT_EQ(r.status, 0) << r.err;

    for (const std::string& name : names) {
        const bool lowerCase = name.ends_with(".wav");
        const std::string stem = dir.path(lowerCase ? name.substr(0, name.size() - 4) : name);
        const RunResult direct = specgate({dir.path(name), out, "2"});
        EXPECT_EQ(readFile(stem + ".clean.wav"), readFile(out)) << name;
        EXPECT_EQ(readFile(stem + ".peaks"), direct.out) << name;
    }
    // A second run leaves the outputs of the first alone.
    const RunResult again = runRecipe();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("recordings/a.clean.clean.wav")));

    // A folder with no WAV file runs nothing, and that is no failure.
    std::filesystem::remove_all(dir.path("recordings"));
    std::filesystem::create_directories(dir.path("recordings"));
    const RunResult none = runRecipe();
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.err, "");
}

}  // namespace
