// examples/gate_all.sh, the batch recipe that the README shows, run as a
// user runs it: in a folder of recordings, with the program in PATH.

#include "program_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

const std::string recipe = SPECGATE_SOURCE_DIR "/examples/gate_all.sh";

class BatchRecipe : public Program {
protected:
    void SetUp() override
    {
        if (emulator != nullptr)
            GTEST_SKIP() << "the shell runs the program directly, which a foreign binary cannot";
        std::filesystem::create_directories(folder);
    }

    // The recipe in the folder of the recordings, in a process group of its
    // own, as a terminal's shell runs a command. pathFirst comes before the
    // built program's folder in PATH.
    RunResult runRecipe(const std::string& pathFirst = "", const RunOptions& options = {}) const
    {
        const std::string bin = std::filesystem::path(SPECGATE_PATH).parent_path().string();
        return runProgram("setsid", {"sh", "-c", "cd \"$1\" && PATH=\"$2$3:$PATH\" && exec sh \"$4\"", "sh", folder,
                                     pathFirst.empty() ? "" : pathFirst + ":", bin, recipe},
                          options);
    }

    // The files that the runs of a batch leave if they do not clean up: their
    // peak lines' own files and the program's new files.
    std::vector<std::string> filesOfRuns() const
    {
        std::vector<std::string> found;
        for (const std::string& name : names()) {
            if (name.find(".peaks.") != std::string::npos || name.find(unfinishedSuffix) != std::string::npos)
                found.push_back(name);
        }
        return found;
    }

    // Every name in the folder and below it, as the recipe's find gives them.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            found.insert("./" + std::filesystem::relative(entry.path(), folder).string());
        return found;
    }

    std::string at(const std::string& name) const { return folder + "/" + name; }

    // The running batch's own files for the peak lines of this many runs,
    // once they appear (empty if they do not within a minute).
    std::vector<std::string> peaksPartsOfTheRuns(std::size_t runs, const std::string& of = "") const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<std::string> parts;
            for (const std::string& name : names()) {
                if (name.starts_with("./" + of) && name.find(".clean.wav.peaks.") != std::string::npos)
                    parts.push_back(at(name.substr(2)));
            }
            if (parts.size() == runs)
                return parts;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return {};
    }

    // The running batch's own file for take.clean.wav's peak lines, once it
    // appears (empty if it does not within a minute).
    std::string peaksPartOfTheRun() const
    {
        const std::vector<std::string> parts = peaksPartsOfTheRuns(1, "take.clean.wav");
        return parts.empty() ? "" : parts[0];
    }

    // A folder for the front of PATH whose specgate runs the real one
    // (REAL_SPECGATE) on the file STALLED_INPUT names in place of
    // ./take.wav.
    std::string shimThatReadsTakeFromStalledInput() const
    {
        return shims("[ \"$1\" = ./take.wav ] && set -- \"$STALLED_INPUT\" \"$2\" \"$3\"\n"
                     "exec \"$REAL_SPECGATE\" \"$@\"\n");
    }

    // A folder for the front of PATH whose nproc says how many runs go at
    // once, and whose specgate runs the real one (REAL_SPECGATE) on its
    // input's header and first three blocks from a pipe that then stalls (a
    // stand-in for a long recording); --check is the real one's.
    std::string shimsThatStallEveryRun(int runsAtOnce) const
    {
        const std::string shimFolder =
            shims("[ \"$1\" = --check ] && exec \"$REAL_SPECGATE\" \"$@\"\n"
                  "{ head -c 3116 \"$1\"; sleep 60; } | \"$REAL_SPECGATE\" /dev/stdin \"$2\" \"$3\"\n");
        nproc(shimFolder, runsAtOnce);
        return shimFolder;
    }

    // The folder of shims, with a specgate of this script.
    std::string shims(const std::string& script) const
    {
        const std::string shimFolder = dir.path("shims");
        std::filesystem::create_directories(shimFolder);
        writeFile(shimFolder + "/specgate", "#!/bin/sh\n" + script);
        std::filesystem::permissions(shimFolder + "/specgate", std::filesystem::perms::owner_all);
        return shimFolder;
    }

    static void nproc(const std::string& shims, int count)
    {
        writeFile(shims + "/nproc", "#!/bin/sh\necho " + std::to_string(count) + "\n");
        std::filesystem::permissions(shims + "/nproc", std::filesystem::perms::owner_all);
    }

    const std::string folder = dir.path("recordings");
};

// Until the recipe's mv has put a new file at path (false if it has not
// within a minute).
bool waitUntilReplaced(const std::string& path, ino_t earlier)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const ino_t now = inodeOf(path);
        if (now != 0 && now != earlier)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// ".clean" before the four characters of the extension, whatever their case.
std::string outputName(const std::string& input)
{
    return input.substr(0, input.size() - 4) + ".clean" + input.substr(input.size() - 4);
}

TEST_F(BatchRecipe, GatesEveryRecordingIntoFilesOfItsOwn)
{
    std::filesystem::create_directories(at("day two"));
    // TAKE.WAV and TAKE.WAV.wav, take.wav and take.WAV: pairs that a mapping
    // appending to the name, or one blind to case, would give one output.
    const std::vector<std::string> recordings = {"./a.wav",    "./day two/b c.wav", "./-d.wav",     "./E.Wav",
                                                 "./take.wav", "./take.WAV",        "./TAKE.WAV", "./TAKE.WAV.wav"};
    for (std::size_t i = 0; i < recordings.size(); ++i)
        writeFile(at(recordings[i]), wavFile(noise(900 + 300 * static_cast<int>(i), 3000, static_cast<unsigned>(i))));
    // Named *.wav but no recording: a directory and a dangling link are
    // passed over, a file that is not a WAV file fails on its own.
    std::filesystem::create_directories(at("folder.wav"));
    std::filesystem::create_symlink("nowhere", at("dangling.wav"));
    writeFile(at("junk.wav"), "not a recording");
    std::set<std::string> before = names();

    const RunResult first = runRecipe();
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, "8 gated, 0 skipped, 1 failed\n");
    EXPECT_EQ(first.err, "Input is shorter than a WAV header: ./junk.wav\n");
    std::set<std::string> expected = before;
    for (const std::string& name : recordings) {
        const std::string gated = outputName(name);
        expected.insert({gated, gated + ".peaks"});
        const RunResult direct = specgate({at(name), out, "2"});
        ASSERT_EQ(direct.status, 0) << direct.err;
        EXPECT_TRUE(readFile(at(gated)) == readFile(out)) << name;
        EXPECT_EQ(readFile(at(gated + ".peaks")), direct.out) << name;
    }
    // Nothing for the junk file, and no file of a run left behind.
    EXPECT_EQ(names(), expected);

    // Outputs are not taken as inputs: a second run gates the same files
    // again, into the same names.
    std::filesystem::remove(at("junk.wav"));
    expected.erase("./junk.wav");
    const RunResult again = runRecipe();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "8 gated, 0 skipped, 0 failed\n");
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(names(), expected);

    // A folder with no WAV file runs nothing, and that is no failure.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const RunResult none = runRecipe();
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "0 gated, 0 skipped, 0 failed\n");
    EXPECT_EQ(none.err, "");
    EXPECT_TRUE(names().empty());
}

// A second batch started while the first still writes take.clean.wav is
// refused that file by its lock, and leaves both the peak lines of a batch
// before and those being written as they are.
TEST_F(BatchRecipe, ARefusedRunLeavesTheFilesOfOtherRunsAlone)
{
    const std::string recording = wavFile(noise(512 * 20, 3000, 9));
    writeFile(at("take.wav"), recording);
    writeFile(at("other.wav"), wavFile(noise(2000, 3000, 10)));
    ASSERT_EQ(runRecipe().status, 0);
    const std::string earlierPeaks = readFile(at("take.clean.wav.peaks"));
    ASSERT_EQ(lines(earlierPeaks).size(), 20u);

    // The first batch reads take.wav from a producer that stalls after
    // three blocks: its run is then still writing (a stand-in for a long
    // recording). The program it finds in PATH swaps the input, and its
    // nproc says 2, so that it gates other.wav meanwhile whatever the
    // machine: the second batch starts once that run is done, and finds
    // only take.clean.wav busy.
    const std::string shims = shimThatReadsTakeFromStalledInput();
    nproc(shims, 2);
    const ino_t earlierOtherPeaks = inodeOf(at("other.clean.wav.peaks"));
    const std::string fifo = dir.path("take.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string given = recording.substr(0, 44 + 1024 * 3);
    std::optional<FifoWriter> stalled(std::in_place, fifo, given, true);

    RunResult second{};
    std::string peaksMeanwhile;
    std::string partMeanwhile;
    const RunResult first = runRecipe(
        shims, {.environment = {"STALLED_INPUT=" + fifo, "REAL_SPECGATE=" SPECGATE_PATH},
                .whileRunning = [&](pid_t pid) {
                    // The first batch's own file for the peak lines, once it holds three.
                    const std::string part = peaksPartOfTheRun();
                    if (!part.empty() && waitForLines(part, 3, pid) &&
                        waitUntilReplaced(at("other.clean.wav.peaks"), earlierOtherPeaks)) {
                        second = runRecipe();
                        peaksMeanwhile = readFile(at("take.clean.wav.peaks"));
                        partMeanwhile = readFile(part);
                    }
                    stalled.reset();  // the producer ends, and the first batch with it
                }});
    ASSERT_EQ(second.status, 1) << "the second batch did not run while the first was writing";
    EXPECT_EQ(second.out, "1 gated, 0 skipped, 1 failed\n");
    EXPECT_EQ(second.err, "Output is being written by another run: ./take.clean.wav\n");
    EXPECT_EQ(peaksMeanwhile, earlierPeaks);
    const std::vector<std::string> earlierLines = lines(earlierPeaks);
    EXPECT_EQ(lines(partMeanwhile), std::vector<std::string>(earlierLines.begin(), earlierLines.begin() + 3));

    // The first batch ends as a run on what its producer gave.
    EXPECT_EQ(first.status, 0) << first.err;
    writeFile(in, given);
    const RunResult direct = specgate({in, out, "2"});
    EXPECT_EQ(readFile(at("take.clean.wav.peaks")), direct.out);
    EXPECT_TRUE(readFile(at("take.clean.wav")) == readFile(out));
    EXPECT_EQ(names(), (std::set<std::string>{"./take.wav", "./take.clean.wav", "./take.clean.wav.peaks",
                                              "./other.wav", "./other.clean.wav", "./other.clean.wav.peaks"}));
}

// The fields of /proc/PID/stat after the command's name, from the state
// letter (R, S, Z ...) and the parent on; empty once the process is gone.
std::string statusFields(pid_t process)
{
    // A process that ends after its file is opened fails the read with
    // ESRCH, which getline takes as no line where reading the file's buffer
    // directly would throw.
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string stat;
    std::getline(file, stat);
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2);
}

// Ctrl-C as a terminal sends it: SIGINT to the whole foreground process
// group, the batch's, which the process leads once setsid has made it.
// Returns the group, or 0 where the process leads none within 30 s (and
// nothing was sent, so that the test's own group is never signalled).
pid_t pressCtrlC(pid_t process)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (getpgid(process) != process && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (getpgid(process) != process || process == getpgrp()) {
        ADD_FAILURE() << "the batch leads no process group of its own";
        return 0;
    }
    kill(-process, SIGINT);
    return process;
}

// Until every process of the group has ended (false if one has not within
// 30 s), as a shell's prompt does not wait for: on Ctrl-C, xargs ends at
// once and the batch's shell with it, while a run below them may still be
// removing its files.
bool waitUntilEnded(pid_t group)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        bool running = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string process = entry.path().filename().string();
            if (process.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::istringstream fields(statusFields(std::stoi(process)));
            std::string state;
            pid_t parent = 0;
            pid_t itsGroup = 0;
            fields >> state >> parent >> itsGroup;
            running = running || (itsGroup == group && state != "Z" && state != "X");
        }
        if (!running)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Ctrl-C during a second batch, while a run is part way through
// take.clean.wav: every output and every .peaks of the batch before is
// whole, as it was.
TEST_F(BatchRecipe, AnInterruptedRerunLeavesEveryEarlierResultWhole)
{
    const std::string recording = wavFile(noise(512 * 20, 3000, 9));
    writeFile(at("take.wav"), recording);
    writeFile(at("other.wav"), wavFile(noise(2000, 3000, 10)));
    ASSERT_EQ(runRecipe().status, 0);
    const std::map<std::string, std::string> earlier = {
        {"take.clean.wav", readFile(at("take.clean.wav"))},
        {"take.clean.wav.peaks", readFile(at("take.clean.wav.peaks"))},
        {"other.clean.wav", readFile(at("other.clean.wav"))},
        {"other.clean.wav.peaks", readFile(at("other.clean.wav.peaks"))},
    };

    // The re-run reads take.wav from a producer that stalls after three
    // blocks (a stand-in for a long recording), and is interrupted there.
    const std::string shims = shimThatReadsTakeFromStalledInput();
    const std::string fifo = dir.path("take.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const FifoWriter stalled(fifo, recording.substr(0, 44 + 1024 * 3), true);
    bool interrupted = false;
    pid_t group = 0;
    const RunResult rerun = runRecipe(
        shims, {.environment = {"STALLED_INPUT=" + fifo, "REAL_SPECGATE=" SPECGATE_PATH},
                .whileRunning = [&](pid_t pid) {
                    const std::string part = peaksPartOfTheRun();
                    interrupted = !part.empty() && waitForLines(part, 3, pid);
                    group = pressCtrlC(pid);
                },
                .timeoutSeconds = 30});
    ASSERT_TRUE(interrupted) << "the re-run did not get part way";
    EXPECT_NE(rerun.status, 0);
    ASSERT_TRUE(group != 0 && waitUntilEnded(group)) << "a process of the batch did not end";
    for (const auto& [name, bytes] : earlier)
        EXPECT_TRUE(readFile(at(name)) == bytes) << name;
    EXPECT_EQ(filesOfRuns(), std::vector<std::string>{});
}

// Ctrl-C while six runs are part way, four times over: no run leaves its
// peak lines' file or its new file behind, and no output is made.
TEST_F(BatchRecipe, CtrlCLeavesNoFileOfARunBehind)
{
    const int runs = 6;
    for (int i = 0; i < runs; ++i)
        writeFile(at("take" + std::to_string(i) + ".wav"), wavFile(noise(512 * 20, 3000, 30 + i)));
    const std::set<std::string> recordings = names();
    const std::string shims = shimsThatStallEveryRun(runs);
    for (int press = 0; press < 4; ++press) {
        SCOPED_TRACE("Ctrl-C number " + std::to_string(press + 1));
        ASSERT_EQ(names(), recordings);
        bool partWay = false;
        pid_t group = 0;
        const RunResult batch = runRecipe(
            shims, {.environment = {"REAL_SPECGATE=" SPECGATE_PATH},
                    .whileRunning = [&](pid_t pid) {
                        const std::vector<std::string> parts = peaksPartsOfTheRuns(runs);
                        partWay = !parts.empty();
                        for (const std::string& part : parts)
                            partWay = partWay && waitForLines(part, 3, pid);
                        group = pressCtrlC(pid);
                    },
                    .timeoutSeconds = 30});
        ASSERT_TRUE(partWay) << "the runs did not all get part way";
        EXPECT_NE(batch.status, 0);
        ASSERT_TRUE(group != 0 && waitUntilEnded(group)) << "a process of the batch did not end";
    }
    EXPECT_EQ(names(), recordings);
}

// A folder that mixes files that gate as they are with files whose header
// is not the canonical one: the others are left ungated, with what was
// found and the command for a canonical copy, until GATE_AS_IS=1.
TEST_F(BatchRecipe, LeavesFilesThatDoNotGateAsTheyAreUngated)
{
    writeFile(at("take.wav"), wavFile(noise(2000, 3000, 1)));
    writeFile(at("long.wav"), wavFile(noise(1000, 3000, 2)).substr(0, 44 + 800));  // declares more: zeros
    std::string list = wavFile(noise(1500, 3000, 3));  // ffmpeg's LIST chunk where data belongs
    list.replace(36, 8, "LIST" + std::string("\x1a\0\0\0", 4));
    writeFile(at("list.wav"), list);
    writeFile(at("cut.wav"), "RIFF");
    const std::set<std::string> before = names();

    const RunResult checked = runRecipe();
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, "1 gated, 2 skipped, 1 failed\n"
                           "skipped: not canonical; GATE_AS_IS=1 gates them as they are\n");
    std::set<std::string> expected = before;
    expected.insert({"./take.clean.wav", "./take.clean.wav.peaks"});
    EXPECT_EQ(names(), expected);
    // What --check says of each, then that it was left ungated; the
    // files' lines may come in any order, each file's together.
    std::string told = checked.err;
    for (const std::string name : {"./long.wav", "./list.wav"}) {
        const RunResult check = specgate({"--check", name}, {.prefix = {"env", "-C", folder}});
        ASSERT_EQ(check.status, 1) << name;
        const std::string lines = check.out + name + " left ungated\n";
        const std::size_t at = told.find(lines);
        ASSERT_NE(at, std::string::npos) << told;
        told.erase(at, lines.size());
    }
    EXPECT_EQ(told, "Input is shorter than a WAV header: ./cut.wav\n");
    EXPECT_NE(checked.err.find("a canonical copy: sox './list.wav' -b 16 -e signed-integer COPY.wav"),
              std::string::npos);

    // Told to, the batch gates them as they are, with the runs' warnings.
    const RunResult asTheyAre = runRecipe("", {.environment = {"GATE_AS_IS=1"}});
    EXPECT_EQ(asTheyAre.status, 1);
    EXPECT_EQ(asTheyAre.out, "3 gated, 0 skipped, 1 failed\n");
    EXPECT_NE(asTheyAre.err.find("specgate: warning: ./long.wav declares 1,000 samples but holds 400"),
              std::string::npos)
        << asTheyAre.err;
    for (const std::string name : {"long", "list"}) {
        const RunResult direct = specgate({at(name + ".wav"), out, "2"});
        EXPECT_TRUE(readFile(at(name + ".clean.wav")) == readFile(out)) << name;
        EXPECT_EQ(readFile(at(name + ".clean.wav.peaks")), direct.out) << name;
    }
    EXPECT_EQ(filesOfRuns(), std::vector<std::string>{});
}

// The README and the manual show the recipe as the file holds it, for a
// user to paste.
TEST(BatchRecipeText, IsTheReadmesAndTheManuals)
{
    const std::string readme = readFile(SPECGATE_SOURCE_DIR "/README.md");
    EXPECT_NE(readme.find("```sh\n" + readFile(recipe) + "```\n"), std::string::npos);

    // The manual's example, with roff's escapes for a minus, a backslash
    // and a line that starts with a dot read back.
    const std::string manual = readFile(SPECGATE_SOURCE_DIR "/docs/manual.1.in");
    const std::size_t start = manual.find(".EX\n", manual.find("examples/gate_all.sh"));
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = manual.find(".EE\n", start);
    std::string shown = manual.substr(start + 4, end - start - 4);
    for (const auto& [escape, meant] : {std::pair<std::string, std::string>{"\\-", "-"}, {"\\&", ""}, {"\\e", "\\"}}) {
        for (std::size_t at = shown.find(escape); at != std::string::npos; at = shown.find(escape, at + meant.size()))
            shown.replace(at, escape.size(), meant);
    }
    EXPECT_EQ(shown, readFile(recipe));
}

}  // namespace
