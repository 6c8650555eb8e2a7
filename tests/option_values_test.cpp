// The command line's value readers, piece by piece.
#include "core/option_values.h"

#include <gtest/gtest.h>

namespace kel::test {
namespace {

TEST(OptionValues, TimedEntriesCutAtTheLastAtAndAtMostSoManyColons) {
    constexpr size_t kAll = SIZE_MAX;
    const struct {
        std::string_view text;
        size_t least, most;
        bool ok;
        std::vector<std::string_view> fields;
        std::string_view seconds;
    } cases[] = {
        {"2:route:left:right@30", 3, 3, true, {"2", "route", "left:right"}, "30"},
        {"2:route@30", 3, 3, false, {"2", "route"}, "30"},
        {"2:route:left", 3, 3, false, {}, ""},
        {"3:bridge:down@-5", 2, 2, true, {"3", "bridge:down"}, "-5"},
        {"x:1@2@3", 2, 2, true, {"x", "1@2"}, "3"},
        {"saves/a@b.sav@15", 1, 1, true, {"saves/a@b.sav"}, "15"},
        {"a:b@", 1, 1, true, {"a:b"}, ""},
        {"@5", 1, kAll, true, {""}, "5"},
        {"menu:2:Yes:sub:more@1", 1, kAll, true, {"menu", "2", "Yes", "sub", "more"}, "1"},
        {"::@1", 1, kAll, true, {"", "", ""}, "1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> fields = {"left over"};
        std::string_view seconds = "left over";
        EXPECT_EQ(splitTimed(c.text, c.least, c.most, fields, seconds), c.ok) << c.text;
        if (c.text.find('@') == std::string_view::npos) continue;  // nothing is cut
        EXPECT_EQ(fields, c.fields) << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.text;
    }
}

TEST(OptionValues, NumbersAsTheGameClientReadsThem) {
    const struct {
        std::string_view text;
        NumberStatus status;
        int64_t value;
        std::string_view rest;  // what follows the number
    } integers[] = {
        {"12s", NumberStatus::Ok, 12, "s"},
        {" \t-7", NumberStatus::Ok, -7, ""},
        {"+2147483647", NumberStatus::Ok, 2147483647, ""},
        {"2147483648", NumberStatus::OutOfRange, 0, ""},
        {"-2147483648", NumberStatus::Ok, -2147483648LL, ""},
        {"-2147483649", NumberStatus::OutOfRange, 0, ""},
        {"99999999999999999999999", NumberStatus::OutOfRange, 0, ""},
        {"", NumberStatus::NotANumber, 0, ""},
        {"- 1", NumberStatus::NotANumber, 0, ""},
        {"x1", NumberStatus::NotANumber, 0, ""},
    };
    for (const auto& c : integers) {
        int64_t out = 0;
        std::string_view rest;
        EXPECT_EQ(readInteger(c.text, INT32_MIN, INT32_MAX, out, &rest), c.status) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
        if (c.status == NumberStatus::Ok) {
            EXPECT_EQ(rest, c.rest) << c.text;
        }
    }
    const struct {
        std::string_view text;
        NumberStatus status;
        float value;
        std::string_view rest;
    } floats[] = {
        {"12.5m", NumberStatus::Ok, 12.5f, "m"},
        {" -.5", NumberStatus::Ok, -0.5f, ""},
        {"1e-60", NumberStatus::Ok, 0.0f, ""},
        {"1e39", NumberStatus::OutOfRange, 0.0f, ""},
        {"0.000001e45", NumberStatus::OutOfRange, 0.0f, ""},
        {"0x10", NumberStatus::Ok, 0.0f, "x10"},
        {"inf", NumberStatus::NotANumber, 0.0f, ""},
        {".", NumberStatus::NotANumber, 0.0f, ""},
    };
    for (const auto& c : floats) {
        float out = 0.0f;
        std::string_view rest;
        EXPECT_EQ(readFloat(c.text, out, rest), c.status) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
        if (c.status == NumberStatus::Ok) {
            EXPECT_EQ(rest, c.rest) << c.text;
        }
    }
}

}  // namespace
}  // namespace kel::test
