// The library as installed, used as the README says and through its CMake
// package, by a client of an earlier layout, and by a program with names of
// its own that the internals have too. (The installed program is one of the
// end-to-end tests.)

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The first block of the language (such as "```sh\n") after the heading
// of README.md; "" when there is none.
std::string readmeBlock(const std::string& heading, const std::string& fence = "```sh\n")
{
    std::ifstream readme(std::string(SPECGATE_SOURCE_DIR) + "/README.md");
    const std::string text{std::istreambuf_iterator<char>(readme), std::istreambuf_iterator<char>()};
    const auto section = text.find(heading);
    const auto start = section == std::string::npos ? section : text.find(fence, section);
    const auto end = start == std::string::npos ? start : text.find("```", start + fence.size());
    if (end == std::string::npos)
        return "";
    return text.substr(start + fence.size(), end - start - fence.size());
}

// examples/gate_wav.c, built against the installed tree, gives the
// program's output bytes and peak lines, by the whole-file call and by the
// streaming gate, and a failure with the program's message.
class InstalledLibrary : public Program {
protected:
    void SetUp() override
    {
        if (emulator != nullptr)
            GTEST_SKIP() << "builds and runs C programs for this machine against a foreign library";
        const RunResult install = runProgram("cmake", {"--install", SPECGATE_BUILD_DIR, "--prefix", prefix});
        ASSERT_EQ(install.status, 0) << install.err;
    }

    bool hasPkgConfig() { return runProgram("sh", {"-c", "command -v pkg-config"}).status == 0; }

    void expectTheProgramsResults(const std::string& client)
    {
        // A tone that comes and goes over noise, with a short last block.
        std::vector<std::int16_t> samples = noise(20'000, 300, 7);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(samples[i] + (i / 3000 % 2 == 0 ? 0 : i % 40 < 20 ? 6000 : -6000));
        writeFile(in, wavFile(samples));
        const RunResult expected = specgate({in, out, "1.5"});
        ASSERT_EQ(expected.status, 0) << expected.err;

        const std::string clientOut = dir.path("client.wav");
        const RunOptions options{.environment = {"LD_LIBRARY_PATH=" + libdir}};
        for (const char* mode : {"file", "stream"}) {
            std::filesystem::remove(clientOut);
            const RunResult r = runProgram(client, {in, clientOut, "1.5", mode}, options);
            EXPECT_EQ(r.status, 0) << client << " " << mode << ": " << r.err;
            EXPECT_EQ(r.out, expected.out) << client << " " << mode;
            EXPECT_TRUE(readFile(clientOut) == readFile(out)) << client << " " << mode;
        }
        const RunResult missing = runProgram(client, {dir.path("missing.wav"), clientOut, "1"}, options);
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err, "File open error: " + dir.path("missing.wav") + "\n");
    }

    const std::string prefix = dir.path("prefix");
    const std::string libdir = prefix + "/" SPECGATE_INSTALL_LIBDIR;
    // Sanitized libraries need their runtime in the program that loads them.
    const std::string flags = SPECGATE_CLIENT_FLAGS;
};

TEST_F(InstalledLibrary, ThroughPkgConfig)
{
    if (!hasPkgConfig())
        GTEST_SKIP() << "pkg-config is not installed";
    const std::string client = dir.path("gate_wav");
    const RunResult cc = runProgram(
        "sh", {"-c", "cc -std=c99 -Wall -Werror $3 -o \"$1\" \"$2\" $(pkg-config --cflags --libs specgate)", "sh",
               client, SPECGATE_SOURCE_DIR "/examples/gate_wav.c", flags},
        {.environment = {"PKG_CONFIG_PATH=" + libdir + "/pkgconfig"}});
    ASSERT_EQ(cc.status, 0) << cc.err;
    expectTheProgramsResults(client);
}

// pkg-config gives the prefix's folders as they are, with no ".." in them,
// which a run path from --variable=libdir would record.
TEST_F(InstalledLibrary, PkgConfigGivesCleanPaths)
{
    if (!hasPkgConfig())
        GTEST_SKIP() << "pkg-config is not installed";
    const RunOptions options{.environment = {"PKG_CONFIG_PATH=" + libdir + "/pkgconfig"}};
    const std::vector<std::pair<std::vector<std::string>, std::string>> asked = {
        {{"--variable=libdir", "specgate"}, libdir},
        {{"--variable=includedir", "specgate"}, prefix + "/include"},
        {{"--libs", "specgate"}, "-L" + libdir + " -lspecgate"},
        {{"--cflags", "specgate"}, "-I" + prefix + "/include"}};
    for (const auto& [arguments, expected] : asked) {
        const RunResult r = runProgram("pkg-config", arguments, options);
        EXPECT_EQ(r.status, 0) << arguments[0] << ": " << r.err;
        // Without the spaces and the newline that pkg-config ends a line with.
        EXPECT_EQ(r.out.substr(0, r.out.find_last_not_of(" \n") + 1), expected) << arguments[0];
    }
}

// tests/capi/installed/CMakeLists.txt: find_package(specgate), linking
// specgate::specgate and specgate::static.
TEST_F(InstalledLibrary, ThroughFindPackage)
{
    const std::string build = dir.path("client");
    const RunResult configure = runProgram(
        "cmake", {"-S", SPECGATE_SOURCE_DIR "/tests/capi/installed", "-B", build, "-G", "Ninja",
                  "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_C_FLAGS=" + flags, "-DCMAKE_EXE_LINKER_FLAGS=" + flags});
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    const RunResult made = runProgram("cmake", {"--build", build});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    expectTheProgramsResults(build + "/gate_wav_shared");
    expectTheProgramsResults(build + "/gate_wav_static");
}

// The README's example, built as the README says for a prefix that the
// system does not search, runs without LD_LIBRARY_PATH, shared and static.
TEST_F(InstalledLibrary, ReadmeExampleBuiltAsShownRuns)
{
    if (!hasPkgConfig())
        GTEST_SKIP() << "pkg-config is not installed";
    const std::string source = readmeBlock("## The C library", "```c\n");
    std::string build = readmeBlock("## The C library");
    ASSERT_FALSE(source.empty() || build.empty()) << "no C or shell block under \"## The C library\" in README.md";
    // The folder is the test's, given as the environment's.
    ASSERT_TRUE(build.starts_with("export PKG_CONFIG_PATH=")) << build;
    build.erase(0, build.find('\n') + 1);
    for (std::size_t at = build.find("\ncc "); at != std::string::npos; at = build.find("\ncc ", at + 1))
        build.insert(at + 4, flags + " ");
    writeFile(dir.path("gate.c"), source);
    const RunResult made = runProgram("sh", {"-ec", "cd \"$1\" && eval \"$2\"", "sh", dir.path(""), build},
                                      {.environment = {"PKG_CONFIG_PATH=" + libdir + "/pkgconfig"}});
    ASSERT_EQ(made.status, 0) << build << made.err;

    writeFile(in, wavFile(noise(3000, 2000, 5)));
    const RunResult expected = specgate({in, out, "2"});
    for (const char* client : {"gate", "gate-static"}) {
        const std::string clientOut = dir.path(std::string(client) + ".wav");
        const RunResult r = runProgram(dir.path(client), {in, clientOut});
        EXPECT_EQ(r.status, 0) << client << ": " << r.err;
        EXPECT_EQ(r.out, expected.out) << client;
        EXPECT_TRUE(readFile(clientOut) == readFile(out)) << client;
    }
}

// The clients of tests/capi/abi, each built against the header of its
// version as it was (specgate_1_1.h, specgate_1_2.h) and not against the
// installed one, run on the installed library: 1.1's structs without a
// size, by its exported init call and filled by hand; 1.2's layout, structs
// smaller and larger than it, and values that the library does not have.
// Each is linked as the programs of its version were, against a library
// whose symbols had no versions (a stand-in of the same SONAME defining
// the same functions), so that it asks for them with no version, and as a
// program linked today is, which asks for SPECGATE_1.3's.
TEST_F(InstalledLibrary, ClientsOfEarlierVersionsRun)
{
    const std::string unversioned = dir.path("unversioned");
    const RunResult standIn = runProgram(
        "sh", {"-ec",
               "mkdir \"$1\"; nm -D --defined-only \"$2/libspecgate.so.1\" |"
               " awk '$2 == \"T\" { sub(/@.*/, \"\", $3); print \"void \" $3 \"(void) {}\" }' > \"$1/stand_in.c\";"
               " cc -shared -fPIC -o \"$1/libspecgate.so\" -Wl,-soname,libspecgate.so.1 \"$1/stand_in.c\"",
               "sh", unversioned, libdir});
    ASSERT_EQ(standIn.status, 0) << standIn.err;
    const std::vector<std::pair<std::string, bool>> linkedAgainst = {{unversioned, false}, {libdir, true}};
    for (const char* version : {"1_1", "1_2"}) {
        for (const auto& [linkedDir, versioned] : linkedAgainst) {
            const std::string what =
                std::string(version) + (versioned ? ", linked today" : ", linked without versions");
            const std::string client = dir.path(std::string("client_") + version);
            const RunResult cc = runProgram(
                "sh", {"-c",
                       "cc -std=c99 -Wall -Wextra -Werror $4 -I\"$2\" -o \"$1\" \"$2/client_$5.c\" -L\"$6\" "
                       "-lspecgate -Wl,-rpath,\"$3\"",
                       "sh", client, SPECGATE_SOURCE_DIR "/tests/capi/abi", libdir, flags, version, linkedDir});
            ASSERT_EQ(cc.status, 0) << what << ": " << cc.err;
            const RunResult needs = runProgram("readelf", {"--version-info", "--wide", client});
            EXPECT_EQ(needs.out.find("SPECGATE_1.3") != std::string::npos, versioned) << what << ":\n" << needs.out;
            const RunResult r = runProgram(client, {dir.path("")});
            EXPECT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(r.err, "") << what;
        }
    }
}

// C++ programs that name things as the internals do, linked against the
// installed archive, link and keep both their own meanings and the
// library's: tests/capi/installed/clashing_names.cpp, with its own Failure,
// FFT, WAVFile, message and gateFile, and wrapping_namespace.cpp, with a
// namespace specgate of its own and its Failure and message() in it.
TEST_F(InstalledLibrary, ProgramsWithTheInternalsNamesLinkTheArchive)
{
    for (const char* program : {"clashing_names", "wrapping_namespace"}) {
        const std::string client = dir.path(program);
        const RunResult cc = runProgram(
            "sh", {"-c", "c++ -std=c++17 -Wall -Werror $4 -I\"$3/include\" -o \"$1\" \"$2\" \"$5/libspecgate.a\"",
                   "sh", client, SPECGATE_SOURCE_DIR "/tests/capi/installed/" + std::string(program) + ".cpp", prefix,
                   flags, libdir});
        ASSERT_EQ(cc.status, 0) << program << ": " << cc.err;
        const RunResult r = runProgram(client, {dir.path("missing.wav"), out});
        EXPECT_EQ(r.status, 0) << program << ": " << r.err;
        EXPECT_EQ(r.out, "ok\n") << program;
    }
}

// tests/capi/installed/callers_failure.cpp: an event callback throws the
// program's own specgate::Failure, named as the library's internal type
// is; the library never takes it for its own, shared or static.
TEST_F(InstalledLibrary, CallbacksExceptionOfTheInternalsNameIsAnInternalError)
{
    writeFile(in, wavFile(noise(3000, 2000, 5)));
    const std::string source = SPECGATE_SOURCE_DIR "/tests/capi/installed/callers_failure.cpp";
    const std::vector<std::pair<std::string, std::string>> links = {
        {"shared", "-L\"$4\" -lspecgate -Wl,-rpath,\"$4\""}, {"static", "\"$4/libspecgate.a\""}};
    for (const auto& [how, link] : links) {
        const std::string client = dir.path("callers_failure_" + how);
        const RunResult cc = runProgram(
            "sh", {"-c", "c++ -std=c++17 -Wall -Werror $5 -I\"$3/include\" -o \"$1\" \"$2\" " + link, "sh", client,
                   source, prefix, libdir, flags});
        ASSERT_EQ(cc.status, 0) << how << ": " << cc.err;
        const RunResult r = runProgram(client, {in, out, dir.path("missing.wav")});
        EXPECT_EQ(r.status, 0) << how << ": " << r.err;
        EXPECT_EQ(r.out, "ok\n") << how;
    }
}

}  // namespace
