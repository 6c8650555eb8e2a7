// Reading a user's file whole: a regular file of a bounded size only, and
// never a pseudo-file whose size is not what it holds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "tests/support.h"

namespace kel {
namespace {

TEST(Files, ReadsARegularFileWholeAndSaysWhyOfAnythingElse) {
    namespace fs = std::filesystem;
    char name[] = "/tmp/kel_files_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string folder = name, pipe = folder + "/pipe", big = folder + "/big", small = folder + "/small",
                      empty = folder + "/empty";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(small) << "a\nb";
    std::ofstream(empty) << "";
    std::ofstream(big) << std::string(8193, 'x');
    const struct {
        std::string path;
        bool read;
        std::string contentOrWhy;
    } cases[] = {
        {small, true, "a\nb"},
        {empty, true, ""},
        {big, false, "larger than 8192 bytes"},
        // A size of 0 that cannot be read where it begins, or holds more.
        {"/proc/self/mem", false, "not a file of a fixed size"},
        {"/proc/self/status", false, "not a file of a fixed size"},
        // A size of 4096 that holds a line.
        {"/sys/kernel/address_bits", false, "not a file of a fixed size"},
        {"/dev/zero", false, "not a regular file"},
        {pipe, false, "not a regular file"},
        {folder, false, "not a regular file"},
        {folder + "/none", false, "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string content = "before", why;
        EXPECT_EQ(readRegularFile(c.path, 8192, content, why), c.read) << c.path;
        EXPECT_EQ(content, c.read ? c.contentOrWhy : "") << c.path;
        if (!c.read) {
            EXPECT_EQ(why, c.contentOrWhy) << c.path;
        }
        EXPECT_EQ(readRegularFile(c.path, 8192), c.read ? c.contentOrWhy : "") << c.path;
    }
    fs::remove_all(folder);
}

// What the user meets: a plan or a figures file that is a pseudo-file stops
// kel_bot before anything runs.
TEST(Files, APseudoFileIsNeitherAPlanNorAFiguresFile) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--plan", "/proc/self/mem"},
         "kel_bot: --plan needs a plan file it can read, got \"/proc/self/mem\" (not a file of a fixed size)\n"},
        {{"--compare", "/proc/self/status", "/proc/self/status"},
         "kel_bot: --compare cannot read /proc/self/status (not a file of a fixed size)\n"},
        {{"--merge", "/tmp/kel_files_never_written.json", "/proc/self/stat"},
         "kel_bot: --merge cannot read /proc/self/stat (not a file of a fixed size)\n"},
    };
    for (const auto& c : cases) {
        const test::RunResult r = test::runBot(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
}  // namespace kel
