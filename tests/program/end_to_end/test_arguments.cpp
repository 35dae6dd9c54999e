// The command line: too few arguments, --help and --version, redparam as
// atof reads it, and names that look like options or hold spaces.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

namespace {

class Arguments : public Program {};

TEST_F(Arguments, UsageWithoutTwoFileNames)
{
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{dir.path("only.wav")}}) {
        const RunResult r = specgate(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("")));
}

TEST_F(Arguments, HelpAndVersion)
{
    for (const std::string flag : {"--help", "-h"}) {
        const RunResult r = specgate({flag});
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: specgate infile.wav outfile.wav [redparam]\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("man specgate"), std::string::npos);
        // Before it is installed, the manual is read where the Quick start
        // builds it.
        const std::string built = "man -l build/specgate.1\n";
        EXPECT_NE(r.out.find(built), std::string::npos) << r.out;
        if (std::filesystem::path(SPECGATE_BUILD_DIR) == std::filesystem::path(SPECGATE_SOURCE_DIR) / "build") {
            EXPECT_TRUE(std::filesystem::exists(SPECGATE_BUILD_DIR "/specgate.1"));
        }
    }
    RunResult r = specgate({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "specgate " SPECGATE_VERSION "\n");

    // Any other single word is a missing argument.
    for (const std::string word : {"-v", "--usage", "help"}) {
        r = specgate({word});
        EXPECT_EQ(r.status, 1) << word;
        EXPECT_EQ(r.err, usage);
    }
}

TEST_F(Arguments, RedparamAtTheLimitsOfAtof)
{
    const auto samples = noise(600, 32767);
    writeFile(in, wavFile(samples));
    const auto run = [&](const std::string& redparam) {
        const RunResult r = specgate({in, out, redparam});
        EXPECT_EQ(r.status, 0) << redparam;
        return outputSamples(out);
    };
    const std::vector<std::int16_t> silence(600, 0);
    const struct {
        std::string redparam;
        std::string sameAs;  // a plain spelling of the same value
    } cases[] = {{"1e400", "1e300"}, {"inf", "1e300"}, {"-0", "0"}, {"nan", "0"}, {"-inf", "0"},
                 {"1e-400", "0"},    {"0x1p-2", "0.25"}, {" +2abc", "2"}, {"", "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(run(c.redparam), run(c.sameAs)) << c.redparam;
    EXPECT_EQ(run("1e300"), silence);
    EXPECT_EQ(run("0"), samples);
}

// `specgate *.wav` over three files or more: the third would read as
// redparam 0 (the rest are ignored) and the second become an ungated copy
// of the first. A third argument that names an existing file and is not
// wholly a number is refused before anything is opened, however many
// follow it; a number stays a number, even where a file has that name.
TEST_F(Arguments, AThirdArgumentThatNamesAFileIsRefused)
{
    const std::string a = dir.path("a.wav");
    const std::string b = dir.path("b.wav");
    writeFile(a, wavFile(noise(700, 3000)));
    writeFile(b, wavFile(noise(900, 3000, 2)));
    std::vector<std::string> more;  // c.wav, d.wav ...
    for (const char name : {'c', 'd', 'e', 'f'}) {
        more.push_back(dir.path(std::string(1, name) + ".wav"));
        writeFile(more.back(), wavFile(noise(500, 3000, 3 + (name - 'c'))));
    }
    std::filesystem::create_directory(dir.path("folder"));
    std::filesystem::create_symlink("nowhere", dir.path("dangling.wav"));
    const auto before = readFile(b);
    for (std::size_t following = 0; following < more.size(); ++following) {
        for (const std::string& third : {more[0], dir.path("folder"), dir.path("dangling.wav")}) {
            std::vector<std::string> args = {a, b, third};
            args.insert(args.end(), more.begin() + 1, more.begin() + 1 + static_cast<std::ptrdiff_t>(following));
            SCOPED_TRACE(std::to_string(args.size()) + " arguments, the third " + third);
            const RunResult r = specgate(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "Redparam names a file, not a number: " + third + "\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(readFile(b), before);
        }
    }

    writeFile(dir.path("2.5"), "a file named as a number");
    for (const std::string redparam : {"2.5", "1e3", " 2"}) {
        const RunResult r = specgate({a, out, redparam}, {.prefix = {"env", "-C", dir.path("")}});
        EXPECT_EQ(r.status, 0) << redparam << ": " << r.err;
        const RunResult followed = specgate({a, out, redparam, more[1]}, {.prefix = {"env", "-C", dir.path("")}});
        EXPECT_EQ(followed.status, 0) << redparam << " " << more[1] << ": " << followed.err;
        EXPECT_EQ(followed.out, r.out) << redparam << " " << more[1];
    }
    const RunResult r = specgate({a, out, "20dB"});  // not a file: read as 20, as atof reads it
    EXPECT_EQ(r.status, 0);
}

TEST_F(Arguments, UnusualNamesAreJustNames)
{
    const std::string input = wavFile(noise(700, 3000));
    writeFile(in, input);
    const RunResult expected = specgate({in, out, "1"});  // the default, which the runs below take
    ASSERT_EQ(expected.status, 0);
    const std::string gated = readFile(out);
    for (const auto& [inName, outName] : {std::pair{"-in.wav", "--out.wav"}, std::pair{"in put.wav", "out put.wav"},
                                          std::pair{"-", "--"}}) {
        writeFile(dir.path(inName), input);
        const RunResult r = specgate({dir.path(inName), dir.path(outName)});
        EXPECT_EQ(r.status, 0) << inName;
        EXPECT_EQ(r.out, expected.out) << inName;
        EXPECT_EQ(readFile(dir.path(outName)), gated) << inName;
    }
}

}  // namespace
