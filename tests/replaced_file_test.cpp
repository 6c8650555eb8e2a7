// Files replaced whole: the check at the start leaves the file alone, a
// replacement leaves no temporary file behind, a link stays a link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/replaced_file.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as no content, just like an empty one, so this alone doesn't
// prove that a file exists.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // The directory iterator promises no order. Links are listed under their own names.
    std::sort(names.begin(), names.end());
    return names;
}

class ReplacedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so it needs an array it can change.
        char name[] = "/tmp/kel_replaced_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        std::ofstream(folder / "old.json") << "old figures";
        fs::create_directory(folder / "sub");
        fs::create_symlink(folder / "old.json", folder / "link.json");
    }
    // Removes the link itself without following it.
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(ReplacedFileTest, TheCheckTouchesNothing) {
    // The long name has 250 + 5 = 255 bytes, the usual limit for one name on Linux.
    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {"old.json", ""},
        {"new.json", ""},
        {"link.json", ""},
        {"sub", "not a regular file"},
        {"gone/out.json", "No such file or directory"},
        {"old.json/out.json", "Not a directory"},
        {std::string(250, 'n') + ".json", "File name too long"},  // fits, but its temporary name does not
    };
    const auto before = fs::last_write_time(folder / "old.json");
    for (const auto& c : cases) EXPECT_EQ(whyNotReplaceable((folder / c.path).string()), c.why) << c.path;
    EXPECT_EQ(whyNotReplaceable("/dev/null"), "not a regular file");
    EXPECT_EQ(contentOf(folder / "old.json"), "old figures");
    // Matching content alone would miss a check that rewrites the file with the same bytes.
    EXPECT_EQ(fs::last_write_time(folder / "old.json"), before);
    // No new.json here: asking about a missing file must not create it.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"link.json", "old.json", "sub"}));
}

TEST_F(ReplacedFileTest, AReplacementIsWholeAndLeavesNothingBehind) {
    // The text differs per round, "new 0" and then "new 1", so the second can't pass on what the
    // first one wrote.
    for (const bool durable : {false, true}) {
        EXPECT_EQ(replaceFile((folder / "old.json").string(), "new " + std::to_string(durable), durable), "");
        EXPECT_EQ(contentOf(folder / "old.json"), "new " + std::to_string(durable));
    }
    // Through the link: the file it names gets the content, the link stays.
    EXPECT_EQ(replaceFile((folder / "link.json").string(), "linked", false), "");
    EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
    EXPECT_EQ(contentOf(folder / "old.json"), "linked");
    EXPECT_EQ(replaceFile((folder / "made.json").string(), "", true), "");
    // file_size throws for a missing file, whereas contentOf would not tell missing from empty.
    EXPECT_EQ(fs::file_size(folder / "made.json"), 0u);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"link.json", "made.json", "old.json", "sub"}));

    EXPECT_EQ(replaceFile((folder / "gone" / "out.json").string(), "x", false), "No such file or directory");
    EXPECT_EQ(replaceFile((folder / "sub").string(), "x", false), "Is a directory");
    // The same list as before the two failures: they leave no temporary file either, and the next
    // check looks inside sub as well.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"link.json", "made.json", "old.json", "sub"}));
    EXPECT_TRUE(fs::is_empty(folder / "sub"));
}

}  // namespace
}  // namespace kel
