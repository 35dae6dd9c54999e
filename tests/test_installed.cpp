// The program and the library as installed.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST_F(Program, InstallsProgramAndManualPage)
{
    if (emulator != nullptr)
        GTEST_SKIP() << "runs the installed program directly, which a foreign binary cannot";
    const std::string prefix = dir.path("prefix");
    // Installs into the test's own folder, so that the run needs no rights outside it and finds no
    // files of an earlier installation.
    const RunResult install = runProgram("cmake", {"--install", SPECGATE_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_TRUE(std::filesystem::exists(prefix + "/share/man/man1/specgate.1"));

    // One whole block of a constant: 640 / 32768 * 512 = 10 is its peak, and at the default
    // redparam it is kept, so the samples come back unchanged.
    writeFile(in, wavFile(std::vector<std::int16_t>(512, 640)));
    const RunResult r = runProgram(prefix + "/bin/specgate", {in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "10\n");
    EXPECT_EQ(outputSamples(out), std::vector<std::int16_t>(512, 640));
}

}  // namespace

namespace {

// examples/gate_wav.c, built against the installed tree, gives the
// program's output bytes and peak lines, by the whole-file call and by the
// streaming gate, and a failure with the program's message.
class InstalledLibrary : public Program {
protected:
    // A skip or a failed assertion here keeps the test's body from running, so the tests below can
    // rely on an installed tree under prefix.
    void SetUp() override
    {
        if (emulator != nullptr)
            GTEST_SKIP() << "builds and runs C programs for this machine against a foreign library";
        const RunResult install = runProgram("cmake", {"--install", SPECGATE_BUILD_DIR, "--prefix", prefix});
        ASSERT_EQ(install.status, 0) << install.err;
    }

    // Gates one signal with the program, then with the client in both its modes, and compares
    // printed lines and output bytes. The client must already be built.
    void expectTheProgramsResults(const std::string& client)
    {
        // A tone that comes and goes over noise, with a short last block.
        std::vector<std::int16_t> samples = noise(20'000, 300, 7);
        // Samples 0 to 2999 are noise alone, 3000 to 5999 carry a square wave of period 40, and so
        // on by turns. The 20,000 samples make 39 whole blocks and a last one of 32.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(samples[i] + (i / 3000 % 2 == 0 ? 0 : i % 40 < 20 ? 6000 : -6000));
        writeFile(in, wavFile(samples));
        const RunResult expected = specgate({in, out, "1.5"});
        ASSERT_EQ(expected.status, 0) << expected.err;

        const std::string clientOut = dir.path("client.wav");
        // The installed library lies outside the loader's usual folders; without this a client
        // linked to the shared one would not start.
        const RunOptions options{.environment = {"LD_LIBRARY_PATH=" + libdir}};
        for (const char* mode : {"file", "stream"}) {
            // Each mode has to make the file itself, not pass on what the mode before it left.
            std::filesystem::remove(clientOut);
            const RunResult r = runProgram(client, {in, clientOut, "1.5", mode}, options);
            EXPECT_EQ(r.status, 0) << client << " " << mode << ": " << r.err;
            EXPECT_EQ(r.out, expected.out) << client << " " << mode;
            // Compared inside EXPECT_TRUE, so that a mismatch prints the client and the mode and
            // not two binary strings of 40,044 bytes.
            EXPECT_TRUE(readFile(clientOut) == readFile(out)) << client << " " << mode;
        }
        const RunResult missing = runProgram(client, {dir.path("missing.wav"), clientOut, "1"}, options);
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err, "File open error: " + dir.path("missing.wav") + "\n");
    }

    // Members are initialised in the order of their declaration: prefix must stay above libdir,
    // which is built from it.
    const std::string prefix = dir.path("prefix");
    const std::string libdir = prefix + "/" SPECGATE_INSTALL_LIBDIR;
    // Sanitized libraries need their runtime in the program that loads them.
    const std::string flags = SPECGATE_CLIENT_FLAGS;
};

TEST_F(InstalledLibrary, ThroughPkgConfig)
{
    if (runProgram("sh", {"-c", "command -v pkg-config"}).status != 0)
        GTEST_SKIP() << "pkg-config is not installed";
    const std::string client = dir.path("gate_wav");
    // The word "sh" after the script becomes $0, so client, source and flags are $1, $2 and $3. $3
    // is left unquoted so that it splits into several options, or vanishes when empty; the quoted
    // paths may hold spaces.
    const RunResult cc = runProgram(
        "sh", {"-c", "cc -std=c99 -Wall -Werror $3 -o \"$1\" \"$2\" $(pkg-config --cflags --libs specgate)", "sh",
               client, SPECGATE_SOURCE_DIR "/examples/gate_wav.c", flags},
        {.environment = {"PKG_CONFIG_PATH=" + libdir + "/pkgconfig"}});
    ASSERT_EQ(cc.status, 0) << cc.err;
    expectTheProgramsResults(client);
}

// tests/installed/CMakeLists.txt: find_package(specgate), linking
// specgate::specgate and specgate::static.
TEST_F(InstalledLibrary, ThroughFindPackage)
{
    const std::string build = dir.path("client");
    // CMAKE_PREFIX_PATH leads find_package to the installed tree. The flags go to the compiler and
    // to the linker, as a sanitizer needs both.
    const RunResult configure = runProgram(
        "cmake", {"-S", SPECGATE_SOURCE_DIR "/tests/installed", "-B", build, "-G", "Ninja",
                  "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_C_FLAGS=" + flags, "-DCMAKE_EXE_LINKER_FLAGS=" + flags});
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    const RunResult made = runProgram("cmake", {"--build", build});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    expectTheProgramsResults(build + "/gate_wav_shared");
    expectTheProgramsResults(build + "/gate_wav_static");
}

}  // namespace
