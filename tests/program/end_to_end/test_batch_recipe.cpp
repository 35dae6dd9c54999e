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

    // The recipe in the folder of the recordings. pathFirst comes before
    // the built program's folder in PATH.
    RunResult runRecipe(const std::string& pathFirst = "", const RunOptions& options = {}) const
    {
        const std::string bin = std::filesystem::path(SPECGATE_PATH).parent_path().string();
        return runProgram("sh", {"-c", "cd \"$1\" && PATH=\"$2$3:$PATH\" && exec sh \"$4\"", "sh", folder,
                                 pathFirst.empty() ? "" : pathFirst + ":", bin, recipe},
                          options);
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

    // The running batch's own file for take.clean.wav's peak lines, once it
    // appears (empty if it does not within a minute).
    std::string peaksPartOfTheRun() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : names()) {
                if (name.starts_with("./take.clean.wav.peaks."))
                    return at(name.substr(2));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return "";
    }

    // A folder for the front of PATH whose specgate runs the real one
    // (REAL_SPECGATE) on the file STALLED_INPUT names in place of
    // ./take.wav.
    std::string shimThatReadsTakeFromStalledInput() const
    {
        const std::string shims = dir.path("shims");
        std::filesystem::create_directories(shims);
        writeFile(shims + "/specgate", "#!/bin/sh\n"
                                       "[ \"$1\" = ./take.wav ] && set -- \"$STALLED_INPUT\" \"$2\" \"$3\"\n"
                                       "exec \"$REAL_SPECGATE\" \"$@\"\n");
        std::filesystem::permissions(shims + "/specgate", std::filesystem::perms::owner_all);
        return shims;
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
    EXPECT_EQ(first.status, 123);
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
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(names(), expected);

    // A folder with no WAV file runs nothing, and that is no failure.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const RunResult none = runRecipe();
    EXPECT_EQ(none.status, 0) << none.err;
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
    writeFile(shims + "/nproc", "#!/bin/sh\necho 2\n");
    std::filesystem::permissions(shims + "/nproc", std::filesystem::perms::owner_all);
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
    ASSERT_EQ(second.status, 123) << "the second batch did not run while the first was writing";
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

pid_t parentOf(pid_t process)
{
    std::istringstream fields(statusFields(process));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// The process and every process below it, as Ctrl-C reaches them all
// (the terminal signals the whole foreground group). Returns them.
std::vector<pid_t> signalAllBelow(pid_t top, int signal)
{
    std::vector<pid_t> found = {top};
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string process = entry.path().filename().string();
            if (process.find_first_not_of("0123456789") == std::string::npos &&
                parentOf(std::stoi(process)) == found[i])
                found.push_back(std::stoi(process));
        }
    }
    for (const pid_t each : found)
        kill(each, signal);
    return found;
}

// Until each process has ended, as a shell's prompt does not wait for: on
// Ctrl-C, xargs ends at once and the batch's shell with it, while a run
// below them may still be removing its new file.
void waitUntilEnded(const std::vector<pid_t>& processes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const pid_t each : processes) {
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string fields = statusFields(each);
            if (fields.empty() || fields[0] == 'Z' || fields[0] == 'X')
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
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
    std::vector<pid_t> interruptedProcesses;
    const RunResult rerun = runRecipe(
        shims, {.environment = {"STALLED_INPUT=" + fifo, "REAL_SPECGATE=" SPECGATE_PATH},
                .whileRunning = [&](pid_t pid) {
                    const std::string part = peaksPartOfTheRun();
                    interrupted = !part.empty() && waitForLines(part, 3, pid);
                    interruptedProcesses = signalAllBelow(pid, SIGINT);
                },
                .timeoutSeconds = 30});
    ASSERT_TRUE(interrupted) << "the re-run did not get part way";
    EXPECT_NE(rerun.status, 0);
    waitUntilEnded(interruptedProcesses);
    for (const auto& [name, bytes] : earlier)
        EXPECT_TRUE(readFile(at(name)) == bytes) << name;
    for (const std::string& name : names())
        EXPECT_EQ(name.find(unfinishedSuffix), std::string::npos) << name;
}

// The README shows the recipe as the file holds it, for a user to paste.
TEST(BatchRecipeText, IsTheReadmes)
{
    const std::string readme = readFile(SPECGATE_SOURCE_DIR "/README.md");
    EXPECT_NE(readme.find("```sh\n" + readFile(recipe) + "```\n"), std::string::npos);
}

}  // namespace
