// The input file (files/inputfile.h): read through its buffer to the end,
// and not again after it; the failures of opening it.

#include "errors.h"
#include "files/inputfile.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

using namespace specgate_internal;

namespace {

TEST(InputFile, NothingIsReadAgainOnceTheEndIsMet)
{
    // Reading on after the end would wait for more input again on a
    // terminal, or pick up a file that is still growing: once the end has
    // been met, every read gives nothing without asking the file again.
    const TempDir dir;
    const std::string path = dir.path("in.wav");
    writeFile(path, "0123456789");
    InputFile input(path, {});
    char bytes[16];
    EXPECT_EQ(input.read(bytes, 4), 4u);
    EXPECT_EQ(input.read(bytes, 16), 6u);  // meets the end
    {
        std::ofstream more(path, std::ios::binary | std::ios::app);
        more.write("more", 4);
    }
    EXPECT_EQ(input.read(bytes, 16), 0u);
    EXPECT_EQ(input.regularFileSize(), 14);
}

TEST(InputFile, OpenFailures)
{
    const TempDir dir;
    std::filesystem::create_directory(dir.path("folder.wav"));
    const struct {
        std::string name;
        int systemError;
    } cases[] = {{"missing.wav", ENOENT}, {"folder.wav", EISDIR}};
    for (const auto& c : cases) {
        try {
            InputFile(dir.path(c.name), {});
            ADD_FAILURE() << c.name << " opened";
        } catch (const Failure& e) {
            EXPECT_EQ(e.status, SPECGATE_FILE_OPEN_ERROR) << c.name;
            EXPECT_EQ(e.file, dir.path(c.name));
            EXPECT_EQ(e.role, SPECGATE_INPUT);
            EXPECT_EQ(e.systemError, c.systemError) << c.name;
        }
    }
}

}  // namespace
