// The manual pages as `man` shows them, the install that puts them in place,
// and the links of the README and docs/.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/support.h"

namespace kel::test {
namespace {

namespace fs = std::filesystem;

// The page rendered as a reader sees it; wide enough that no option name is
// hyphenated across two lines. Without a locale, as on a new machine: with one,
// troff passes over bytes it cannot print without a warning.
std::string rendered(const std::string& page, std::string& warnings, int& exitCode) {
    BotProcess man({"-i", "PATH=/usr/bin:/bin", "MANWIDTH=1000", "man", "--warnings", "-l", page}, {0, 0},
                   "/usr/bin/env");
    exitCode = man.wait(20000);
    warnings = man.errors();
    return man.output();
}

// The text of one section: from its heading to the next heading.
std::string section(const std::string& text, const std::string& heading) {
    const size_t start = text.find("\n" + heading + "\n");
    if (start == std::string::npos) return "";
    const size_t body = start + heading.size() + 2;
    std::smatch next;
    const std::string rest = text.substr(body);
    return std::regex_search(rest, next, std::regex("\n[A-Z][A-Z ]+\n")) ? rest.substr(0, next.position()) : rest;
}

struct PageCase {
    std::string program;
    std::vector<std::string> phrases;
    int exitCodes;  // the EXIT STATUS section names 0 to exitCodes - 1
};

TEST(ManPages, RenderWithoutWarningsAndHoldWhatMatters) {
    std::vector<std::string> botPhrases = {"kel_bot - load-test a kel_server with a fleet of simulated players",
                                           "kel_bot --query [--host HOST] [--port PORT]",
                                           "--summary-json FILE",
                                           "the run's figures as JSON",
                                           "kel_bot 0.1.87-alpha"};
    // help2man made the page from --help: every option the program knows is in it.
    for (const std::string& option : optionNames()) botPhrases.push_back(option);
    const std::vector<PageCase> cases = {
        {"kel_bot", botPhrases, 4},
        {"kel_testserver",
         {"kel_testserver - a stand-in kel_server to try kel_bot against", "--hostile N", "--ground-items", "--coop",
          "kel_testserver 0.1.87-alpha"},
         3},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.program);
        std::string warnings;
        int exitCode = -1;
        const std::string text = rendered(std::string(KEL_BUILD_DIR) + "/docs/man/" + c.program + ".1", warnings, exitCode);
        ASSERT_EQ(exitCode, 0) << warnings;
        EXPECT_EQ(warnings, "");
        for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "SEE ALSO"}) {
            EXPECT_NE(section(text, heading), "") << heading << "\n" << text;
        }
        for (const std::string& phrase : c.phrases) EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
        const std::string exitStatus = section(text, "EXIT STATUS");
        for (int code = 0; code < c.exitCodes; ++code) {
            EXPECT_TRUE(std::regex_search(exitStatus, std::regex("(^|\n) +" + std::to_string(code) + " +\\S")))
                << code << "\n" << exitStatus;
        }
    }
}

// help2man asks each program for its version, which heads the page.
TEST(ManPages, BothProgramsNameTheirVersion) {
    for (const auto& [binary, line] : {std::pair{std::string(KEL_BOT_BINARY), "kel_bot 0.1.87-alpha\n"},
                                       std::pair{std::string(KEL_TESTSERVER_BINARY), "kel_testserver 0.1.87-alpha\n"}}) {
        BotProcess program({"--version"}, {0, 0}, binary);
        EXPECT_EQ(program.wait(5000), 0) << binary;
        EXPECT_EQ(program.output(), line);
    }
}

TEST(Install, PutsBothProgramsAndBothPagesUnderThePrefix) {
    std::string folder = (fs::temp_directory_path() / "kel_install_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    BotProcess install({"--install", KEL_BUILD_DIR, "--prefix", folder}, {0, 0}, KEL_CMAKE_COMMAND);
    EXPECT_EQ(install.wait(60000), 0) << install.output() << install.errors();
    for (const char* program : {"kel_bot", "kel_testserver"}) {
        SCOPED_TRACE(program);
        BotProcess installed({"--version"}, {0, 0}, folder + "/bin/" + program);
        EXPECT_EQ(installed.wait(5000), 0);
        EXPECT_EQ(installed.output(), std::string(program) + " 0.1.87-alpha\n");
        // What `man kel_bot` finds once the prefix's manual folder is searched.
        BotProcess man({"man", "--manpath=" + folder + "/share/man", "-w", program}, {0, 0}, "/usr/bin/env");
        EXPECT_EQ(man.wait(10000), 0) << man.errors();
        EXPECT_EQ(man.output(), folder + "/share/man/man1/" + program + ".1\n");
    }
    fs::remove_all(folder);
}

// A relative link in README.md or docs/*.md, and every docs/ file --help names, leads to a file.
TEST(Docs, EveryLinkLeadsToAFile) {
    const fs::path root = KEL_SOURCE_DIR;
    std::vector<fs::path> pages = {root / "README.md"};
    for (const auto& entry : fs::directory_iterator(root / "docs")) {
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    }
    ASSERT_GT(pages.size(), 5u);
    const std::regex link(R"(\]\(([^)#:]+)(#[^)]*)?\))");
    int links = 0;
    for (const fs::path& page : pages) {
        std::ifstream in(page);
        std::stringstream text;
        text << in.rdbuf();
        const std::string content = text.str();
        for (auto it = std::sregex_iterator(content.begin(), content.end(), link); it != std::sregex_iterator(); ++it) {
            ++links;
            EXPECT_TRUE(fs::exists(page.parent_path() / (*it)[1].str())) << page.filename() << " links " << (*it)[1];
        }
    }
    EXPECT_GT(links, 10);

    const std::string help = printedBy(printHelp);
    const std::regex named(R"(docs/[a-z-]+\.md)");
    int names = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), named); it != std::sregex_iterator(); ++it, ++names) {
        EXPECT_TRUE(fs::exists(root / it->str())) << "--help names " << it->str();
    }
    EXPECT_GE(names, 3);
}

// Each control byte of a text but the tab and the line's end, as "line:column 0xNN".
std::vector<std::string> controlBytes(const std::string& text) {
    std::vector<std::string> found;
    int line = 1, column = 1;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            ++line;
            column = 1;
            continue;
        }
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", byte);
            found.push_back(std::to_string(line) + ":" + std::to_string(column) + " " + hex);
        }
        ++column;
    }
    return found;
}

TEST(Docs, ControlBytesAreFoundByLineAndColumn) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"plain\ttext, caf\xc3\xa9 \xe2\x80\x94 and \\fB\\-\\-stall\\fR\n", {}},
        {"one \fB\\-\\-stall\fR does not\n", {"1:5 0x0c", "1:16 0x0c"}},
        {"line one\r\nline two\n\x1b[1mbold\x7f", {"1:9 0x0d", "3:1 0x1b", "3:9 0x7f"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(controlBytes(text), expected) << text;
}

// A control byte in a page reads as nothing, or as garbage, and troff warns about
// it only without a locale: the Markdown files, the manual's sources and docs/.
TEST(Docs, NoPageHoldsAControlByte) {
    const fs::path root = KEL_SOURCE_DIR;
    int pages = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            if (name.starts_with(".") || name.starts_with("build")) it.disable_recursion_pending();
            continue;
        }
        const std::string relative = fs::relative(it->path(), root).string();
        const std::string extension = it->path().extension().string();
        if (extension != ".md" && extension != ".h2m" && !relative.starts_with("docs/")) continue;
        if (extension == ".png") continue;  // the pictures the pages show
        ++pages;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::vector<std::string> found = controlBytes(text.str());
        EXPECT_TRUE(found.empty()) << relative << ": " << ::testing::PrintToString(found);
    }
    EXPECT_GT(pages, 15);
}

}  // namespace
}  // namespace kel::test
