// What a server's text can and cannot do to the user's terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "platform/terminal_text.h"

namespace kel {
namespace {

std::string printable(std::string_view text, bool keepLayout = false) {
    std::string out;
    appendPrintable(out, text, keepLayout);
    return out;
}

TEST(TerminalText, ControlBytesAndBrokenUtf8AreShownEscaped) {
    using namespace std::string_literals;
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain ASCII, 100% ok", "plain ASCII, 100% ok"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},                  // window title
        {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},                        // clear screen
        {"hi\n[Bot2] disconnected", "hi\\x0a[Bot2] disconnected"},  // forged line
        {"a\rb\tc\x7f", "a\\x0db\\x09c\\x7f"},
        {"\x01\x1f", "\\x01\\x1f"},
        {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc2\x85\xc2\x9b" "x\xc2\xa0", "\\xc2\\x85\\xc2\\x9bx\xc2\xa0"},  // C1 controls (CSI among them); NBSP stays
        {"\xc3", "\\xc3"},                                           // cut sequence
        {"\xc3(", "\\xc3("},
        {"\xc0\xaf \xe0\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf"},     // overlong forms
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                         // a surrogate
        {"\xf4\x90\x80\x80 \xff\xfe", "\\xf4\\x90\\x80\\x80 \\xff\\xfe"},
        {"back\\slash \\x41", "back\\slash \\x41"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

TEST(TerminalText, LayoutKeepsNewlineAndTabOnly) {
    EXPECT_EQ(printable("{\n\t\"a\": 1\r\n}\x1b[1m", true), "{\n\t\"a\": 1\\x0d\n}\\x1b[1m");
}

TEST(TerminalText, EveryLogLineStaysOneLineAndEndsAtAZeroByte) {
    StringLog log;
    const std::string text = std::string("evil\n[Bot2] disconnected\x1b[2J") + '\0' + "after the zero";
    log.line("[%s] chat: %s\n", "Bot1", text.c_str());
    log.block("{\n\"name\": \"x\x1b\"\n}");
    EXPECT_EQ(log.text, "[Bot1] chat: evil\\x0a[Bot2] disconnected\\x1b[2J\n{\n\"name\": \"x\\x1b\"\n}\n");
}

// --quiet: the bots' lines go, the program's own stay, escaped as ever.
TEST(TerminalText, AQuietLogKeepsOnlyTheProgramsOwnLines) {
    StringLog log;
    log.setQuiet(true);
    log.line("[%s] chat: %s\n", "Bot1", "hello");
    log.programLine("kel_bot: 1 bot(s) -> %s\n", "host\x1b[2J");
    log.line("[%s] disconnected\n", "Bot1");
    log.programLine("kel_bot finished\n");
    EXPECT_EQ(log.text, "kel_bot: 1 bot(s) -> host\\x1b[2J\nkel_bot finished\n");
}

// The bot loop flushes once a pass; in between, the log holds at most about
// kFlushAt bytes, however long the texts a server makes the bots log.
TEST(FdLogTest, HoldsAPassOfLinesButNeverMuchMoreThanKFlushAt) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const auto written = [&] {
        struct stat st{};
        fstat(fileno(file), &st);
        return static_cast<size_t>(st.st_size);
    };
    {
        FdLog log(fileno(file));
        log.line("[%s] chat: %s\n", "Bot1", "short");
        EXPECT_EQ(written(), 0u);
        const std::string longText(FdLog::kFlushAt, 'a');
        log.line("[%s] chat: %s\n", "Bot2", longText.c_str());
        const size_t shortLine = std::strlen("[Bot1] chat: short\n");
        const size_t both = shortLine + std::strlen("[Bot2] chat: \n") + longText.size();
        EXPECT_EQ(written(), both);  // both lines, at once
        log.line("[%s] chat: %s\n", "Bot3", "short");
        EXPECT_EQ(written(), both);
        log.flush();
        EXPECT_EQ(written(), both + shortLine);
    }
    std::fclose(file);
}

}  // namespace
}  // namespace kel
