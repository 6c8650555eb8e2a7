/*
 * Pins the byte layout that Writer produces, the bounds rules of MessageReader, and the helpers
 * for digests, hex text, marker replacement and time. Most tests are tables: a case holds an input
 * and the exact result, and a loop runs the case under its label. Writer results are compared as
 * hex text, so a failure shows the whole message. The reader is tested on hand-made bytes as well
 * as on Writer's output, because a round trip alone would miss a mistake shared by both sides. The
 * clock tests replace a process-wide clock, which their fixture puts back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/digest.h"
#include "protocol/reader.h"
#include "protocol/writer.h"

namespace kel {
namespace {

// Includes the type byte that the constructor wrote, so each expected text starts with it: type 26
// with no fields gives "1a".
std::string hexOf(const Writer& w) { return toHex(w.bytes().data(), w.bytes().size()); }

std::string hexRepeat(const char* byteHex, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += byteHex;
    return out;
}

// A row with a null build stands for a message that is nothing but its type byte.
struct WriterCase {
    const char* label;
    uint8_t type;
    std::function<void(Writer&)> build;
    std::string expectedHex;
};

// A string is a 16-bit byte count and then the bytes; a blob has a 32-bit count instead. The cap
// counts bytes, not characters: "\xC3\xA9" at cap 1 keeps the lone C3, and 200 bytes at cap 128
// give the count 80 00 and 128 bytes. The count written is the length after the cut, otherwise a
// reader would run past the text.
TEST(WriterTest, EncodesFieldsLittleEndianWithoutGaps) {
    const WriterCase cases[] = {
        {"type only", 26, nullptr, "1a"},
        {"u8", 1, [](Writer& w) { w.writeU8(0xAB); }, "01ab"},
        {"u16", 1, [](Writer& w) { w.writeU16(0x1234); }, "013412"},
        {"u32", 1, [](Writer& w) { w.writeU32(0x12345678); }, "0178563412"},
        {"negative int32", 1, [](Writer& w) { w.writeU32(static_cast<uint32_t>(-2)); }, "01feffffff"},
        {"f32 one", 1, [](Writer& w) { w.writeF32(1.0f); }, "010000803f"},
        {"f32 negative", 1, [](Writer& w) { w.writeF32(-2.5f); }, "01000020c0"},
        {"vec3 in x y z order", 1, [](Writer& w) { w.writeVec3(1.0f, 2.0f, 3.0f); },
         "010000803f0000004000004040"},
        {"empty string", 1, [](Writer& w) { w.writeString("", 128); }, "010000"},
        {"string under cap", 1, [](Writer& w) { w.writeString("abc", 17); }, "010300616263"},
        {"string at cap", 1, [](Writer& w) { w.writeString("abc", 3); }, "010300616263"},
        {"string over cap", 1, [](Writer& w) { w.writeString("abcd", 2); }, "0102006162"},
        {"200 bytes at cap 128", 1, [](Writer& w) { w.writeString(std::string(200, 'x'), 128); },
         "018000" + hexRepeat("78", 128)},
        {"cut inside a multi-byte character", 1, [](Writer& w) { w.writeString("\xC3\xA9", 1); }, "010100c3"},
        {"blob", 1, [](Writer& w) { w.writeBlob("\x01\x02\x03", 3); }, "0103000000010203"},
        {"empty blob", 1, [](Writer& w) { w.writeBlob(nullptr, 0); }, "0100000000"},
        {"fields in order", 7,
         [](Writer& w) {
             w.writeU8(1);
             w.writeString("h", 64);
             w.writeU16(2);
         },
         "07010100680200"},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.label);
        Writer w(c.type);
        // Calling an empty std::function throws, so the "type only" row has to skip this step.
        if (c.build) c.build(w);
        EXPECT_EQ(hexOf(w), c.expectedHex);
    }
}

// 65535 is the largest count that two bytes can hold. Were the length merely narrowed to 16 bits,
// 70000 would turn into 4464 and no longer match the bytes that follow it.
TEST(WriterTest, Cap65535CutsLongerText) {
    Writer w(1);
    w.writeString(std::string(70000, 'z'), 65535);
    ASSERT_EQ(w.bytes().size(), 1u + 2u + 65535u);
    EXPECT_EQ(w.bytes()[1], 0xFF);
    EXPECT_EQ(w.bytes()[2], 0xFF);
    EXPECT_EQ(w.bytes().back(), 'z');
}

// 131 is 1 type byte, 2 count bytes and 128 characters. Type 35 is 0x23 and the count 128 is 80 00
// in little-endian order, hence "238000".
TEST(WriterTest, IdentitySignatureIs131Bytes) {
    Writer w(35);
    w.writeString(std::string(128, 'a'), 128);
    ASSERT_EQ(w.bytes().size(), 131u);
    EXPECT_EQ(hexOf(w).substr(0, 6), "238000");
}

// Passes a pointer and a size, which keep nothing alive; the callers hold the vector in a variable
// that outlasts the reader.
MessageReader readerOver(const std::vector<uint8_t>& bytes) { return MessageReader(bytes.data(), bytes.size()); }

// The 19 bytes are laid end to end as u8, u16, u32, i32 and two floats, so a read of the wrong
// width shifts all that follow. FE FF FF FF is -2 and 00 00 20 C0 is -2.5f.
TEST(MessageReaderTest, DecodesLittleEndian) {
    const std::vector<uint8_t> bytes = {0xAB, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF,
                                        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0};
    MessageReader in = readerOver(bytes);
    EXPECT_EQ(in.readU8(), 0xAB);
    EXPECT_EQ(in.readU16(), 0x1234);
    EXPECT_EQ(in.readU32(), 0x12345678u);
    EXPECT_EQ(in.readI32(), -2);
    EXPECT_EQ(in.readF32(), 1.0f);
    EXPECT_EQ(in.readF32(), -2.5f);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 0u);
}

// The values sit where a signed or narrower read would show: 65000 is over INT16_MAX and
// 4000000000 over INT32_MAX. The floats are sums of powers of two, so comparing them with == is
// exact.
TEST(MessageReaderTest, ReadsWhatTheWriterWrote) {
    Writer w(1);
    w.writeU8(200);
    w.writeU16(65000);
    w.writeU32(4000000000u);
    w.writeF32(-0.125f);
    w.writeVec3(1.5f, -2.5f, 3.5f);
    w.writeString("hello", 64);
    w.writeBlob("\x00\x01\x02", 3);
    // The reader starts at the first field, so the type byte is stepped over here. The result is a
    // view into w's bytes, and w must stay alive and unchanged while it is read.
    const auto body = w.bytes().subspan(1);
    MessageReader in(body.data(), body.size());
    EXPECT_EQ(in.readU8(), 200);
    EXPECT_EQ(in.readU16(), 65000);
    EXPECT_EQ(in.readU32(), 4000000000u);
    EXPECT_EQ(in.readF32(), -0.125f);
    const Vec3 v = in.readVec3();
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.5f);
    EXPECT_EQ(v.z, 3.5f);
    EXPECT_EQ(in.readString(64), "hello");
    // The length is given because the first byte is NUL; a std::string made from the literal alone
    // would be empty.
    EXPECT_EQ(in.readBlob(3), std::string("\x00\x01\x02", 3));
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 0u);
}

// The count and the number of bytes that follow are set apart from each other so that a case can
// make them disagree: counted(5, 4) is 05 00 and then four 's'. The count goes in low byte first,
// as Writer does it.
std::vector<uint8_t> counted(uint16_t count, size_t bytesFollowing) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
    out.resize(2 + bytesFollowing, 's');
    return out;
}

// One read from a prepared body, then what a later read sees.
struct ReadCase {
    const char* label;
    std::vector<uint8_t> bytes;
    std::function<std::string(MessageReader&)> read;  // the value, as text
    // For a refused read this is the zero or empty value, not the part that was there.
    std::string value;
    bool ok;
    size_t remaining;
};

std::string num(uint64_t v) { return std::to_string(v); }

// A fixed-width field that does not fit consumes nothing: a u32 over three bytes leaves 3. A
// string or blob whose count was read and then refused has already consumed that count: 67 bytes
// with count 65 and max 64 leave 65. Code that looks at remaining() after a failure depends on
// this difference.
TEST(MessageReaderTest, ShortAndOversizedReads) {
    const std::vector<uint8_t> fourBytes = {1, 2, 3, 4};
    // The blob count {3, 0, 0, 1} is 0x01000003, or 16777219: under the max of 100000000 but far
    // over the 3 bytes left. A reader that dropped the top byte would see 3 and wrongly succeed.
    const ReadCase cases[] = {
        {"string count at max", counted(64, 64), [](MessageReader& in) { return in.readString(64); },
         std::string(64, 's'), true, 0},
        {"string count over max", counted(65, 65), [](MessageReader& in) { return in.readString(64); }, "", false,
         65},
        {"string count beyond bytes left", counted(5, 4), [](MessageReader& in) { return in.readString(64); }, "",
         false, 4},
        {"string count missing a byte", {3}, [](MessageReader& in) { return in.readString(64); }, "", false, 1},
        {"empty string", counted(0, 1), [](MessageReader& in) { return in.readString(0); }, "", true, 1},
        {"u32 with three bytes", {1, 2, 3}, [](MessageReader& in) { return num(in.readU32()); }, "0", false, 3},
        {"u16 with one byte", {1}, [](MessageReader& in) { return num(in.readU16()); }, "0", false, 1},
        {"u8 with nothing", {}, [](MessageReader& in) { return num(in.readU8()); }, "0", false, 0},
        {"f32 with two bytes", {0, 0}, [](MessageReader& in) { return std::to_string(in.readF32()); },
         std::to_string(0.0f), false, 2},
        {"vec3 with eight bytes", {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 9, 9},
         [](MessageReader& in) {
             // Ten bytes hold two floats and half of a third, so x and y keep 1 and 2 while z
             // fails and reads as 0, leaving the last 2 bytes unread.
             const Vec3 v = in.readVec3();
             return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
         },
         std::to_string(1.0f) + " " + std::to_string(2.0f) + " " + std::to_string(0.0f), false, 2},
        {"blob within max", {3, 0, 0, 0, 'a', 'b', 'c'}, [](MessageReader& in) { return in.readBlob(3); }, "abc",
         true, 0},
        {"blob count over max", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}, [](MessageReader& in) { return in.readBlob(3); },
         "", false, 4},
        {"blob count uses all four bytes", {3, 0, 0, 1, 'a', 'b', 'c'},
         [](MessageReader& in) { return in.readBlob(100000000); }, "", false, 3},
        {"blob count missing a byte", {3, 0, 0}, [](MessageReader& in) { return in.readBlob(3); }, "", false, 3},
        {"raw run short", std::vector<uint8_t>(31, 0xAA),
         [](MessageReader& in) {
             // With 31 of 32 bytes present the result is all zeros, so the hex is 64 zeros and no
             // part of the 0xAA run leaks into it.
             const auto run = in.readRaw<32>();
             return toHex(run.data(), run.size());
         },
         std::string(64, '0'), false, 31},
        {"raw run whole", std::vector<uint8_t>(33, 0xAA),
         [](MessageReader& in) {
             const auto run = in.readRaw<32>();
             return toHex(run.data(), run.size());
         },
         hexRepeat("aa", 32), true, 1},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        MessageReader in = readerOver(c.bytes);
        EXPECT_EQ(c.read(in), c.value);
        EXPECT_EQ(in.ok(), c.ok);
        EXPECT_EQ(in.remaining(), c.remaining);
        // With nothing left, a later read would fail for lack of bytes anyway and prove nothing
        // about the earlier failure.
        if (!c.ok && c.remaining > 0) {
            // Bytes are left, yet every later read is refused.
            EXPECT_EQ(in.readU8(), 0);
            EXPECT_EQ(in.readString(65535), "");
            EXPECT_EQ(in.remaining(), c.remaining);
        }
    }
}

// Of the 14 bytes, the u8 takes 1 and the refused string's count takes 2, which leaves 11.
TEST(MessageReaderTest, FailureIsStickyAcrossFieldKinds) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    MessageReader in = readerOver(bytes);
    EXPECT_EQ(in.readU8(), 1);
    EXPECT_EQ(in.readString(0), "");  // count 0x0302 over max 0
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(in.remaining(), 11u);
    EXPECT_EQ(in.readU16(), 0);
    EXPECT_EQ(in.readU32(), 0u);
    EXPECT_EQ(in.readF32(), 0.0f);
    EXPECT_EQ(in.readVec3().x, 0.0f);
    EXPECT_EQ(in.readBlob(100), "");
    EXPECT_EQ(in.readRaw<4>(), (std::array<uint8_t, 4>{}));
    // The leftover bytes are all zero, so a read that wrongly went ahead would return the same
    // values as a refused one. The unchanged 11 is what shows that nothing was consumed.
    EXPECT_EQ(in.remaining(), 11u);
    EXPECT_FALSE(in.ok());
}

// The third input has 56 bytes: with the padding byte and the 8-byte length it no longer fits one
// 64-byte block, so it also covers the two-block path.
TEST(DigestTest, Sha256MatchesStandardVectors) {
    const struct {
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    ASSERT_TRUE(initCrypto());
    for (const auto& c : cases) {
        const Digest d = sha256(c.input.data(), c.input.size());
        EXPECT_EQ(toHex(d.data(), d.size()), c.hex) << '"' << c.input << '"';
    }
}

// BLAKE2b mixes the digest length into its starting state, so this value is not the first half of
// the 512-bit hash of the same input.
TEST(DigestTest, Blake2b256OfEmptyInput) {
    ASSERT_TRUE(initCrypto());
    const Digest d = blake2b256("", 0);
    EXPECT_EQ(toHex(d.data(), d.size()), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
}

TEST(DigestTest, ToHexIsLowerCaseTwoDigitsPerByte) {
    const uint8_t bytes[] = {0x00, 0xAB, 0xFF, 0x0F, 0xF0};
    EXPECT_EQ(toHex(bytes, 3), "00abff");
    EXPECT_EQ(toHex(bytes, 5), "00abff0ff0");
    EXPECT_EQ(toHex(bytes, 0), "");
}

// The text is scanned once from the left and the inserted key is not scanned again; otherwise a
// key that itself holds "$K" would be expanded without end. In "$$KK" with key "z" the first '$'
// stands alone, "$K" becomes z and the last K stays: "$zK". The marker is case-sensitive, so "$k"
// is kept.
TEST(DigestTest, ReplaceMarker) {
    const struct {
        std::string text, key, expected;
    } cases[] = {
        {"a$Kb$Kc", "k", "akbkc"},
        {"$K", "key", "key"},
        {"$", "k", "$"},
        {"", "k", ""},
        {"hello", "k", "hello"},
        {"a$Kb", "", "ab"},
        {"$K", "x$Ky", "x$Ky"},
        {"$K$K", "$K", "$K$K"},
        {"$$KK", "z", "$zK"},
        {"K$", "z", "K$"},
        {"$k", "z", "$k"},
        {"end$", "z", "end$"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replaceMarker(c.text, c.key), c.expected) << "text \"" << c.text << "\" key \"" << c.key << '"';
    }
}

class NowMsTest : public ::testing::Test {
protected:
    // Runs even when an assertion ends the test early, so a replaced clock cannot reach the tests
    // that follow in this process.
    void TearDown() override { setClockForTesting(nullptr); }
};

TEST_F(NowMsTest, NeverZeroAndNeverDecreases) {
    uint64_t previous = nowMs();
    EXPECT_NE(previous, 0u);
    // Equal neighbours are allowed, since many calls fall within one millisecond.
    for (int i = 0; i < 10000; ++i) {
        const uint64_t current = nowMs();
        ASSERT_GE(current, previous);
        previous = current;
    }
    sleepMs(20);
    // Asks for half of the 20 ms slept, to leave room for a coarse clock.
    EXPECT_GE(nowMs(), previous + 10);
}

TEST_F(NowMsTest, TestClockReplacesAndRestores) {
    setClockForTesting([]() -> uint64_t { return 42; });
    EXPECT_EQ(nowMs(), 42u);
    setClockForTesting(nullptr);
    EXPECT_NE(nowMs(), 42u);
    EXPECT_NE(nowMs(), 0u);
}

// The sum is clamped to 1 at the bottom and UINT64_MAX at the top. Zero is kept free to mean
// "unscheduled": 5000 - 5000 gives 1. Plain unsigned addition would turn kMax - 10 + 20 into 9, a
// time long past. INT64_MIN is a case of its own because it has no positive counterpart in
// int64_t.
TEST(DueTimeTest, NeverZeroAndNeverWraps) {
    constexpr uint64_t kMax = UINT64_MAX;
    const struct {
        uint64_t base;
        int64_t offset;
        uint64_t due;
    } cases[] = {
        {5000, 3000, 8000},
        {5000, -3000, 2000},
        {5000, -5000, 1},                         // exactly the origin: due at once, but not "unscheduled"
        {5000, int64_t{INT32_MIN} * 1000, 1},     // --drop-link 1:-2147483648 and the like
        {5000, INT64_MIN, 1},
        {kMax - 10, 20, kMax},                    // past the end of time: never
        {1'000'000, int64_t{INT32_MAX} * 1000, 1'000'000 + 2'147'483'647'000ULL},
    };
    for (const auto& c : cases) EXPECT_EQ(dueTime(c.base, c.offset), c.due) << c.base << " " << c.offset;
}

}  // namespace
}  // namespace kel
