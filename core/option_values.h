#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// How the command line reads the values of its options: numbers as the game
// client's command line reads them (strtol and strtof in the C locale, the
// rest of the text ignored), lists, and the timed entries of the co-op script.
// The run's shapes and durations are read in app/shape_text.h.

enum class NumberStatus { Ok, NotANumber, OutOfRange };

// The leading base-10 integer of the text, after white space and one sign;
// what follows the number is left in `rest` when asked for, and ignored otherwise.
NumberStatus readInteger(std::string_view text, int64_t lowest, int64_t highest, int64_t& out,
                         std::string_view* rest = nullptr);

// The leading decimal floating-point number of the text, without hexadecimal
// forms, infinities or NaN. A value too small for a float becomes zero; one
// too large has no valid value. What follows the number is left in `rest`.
NumberStatus readFloat(std::string_view text, float& out, std::string_view& rest);

// The pieces between the separators, empty ones included.
std::vector<std::string_view> splitAll(std::string_view text, char separator);

// FIELDS@S, cut at the last '@', the fields at ':' with the last of at most
// `most` keeping the rest; false without '@' or with fewer than `least` fields.
bool splitTimed(std::string_view text, size_t least, size_t most, std::vector<std::string_view>& fields,
                std::string_view& seconds);

// Reads the arguments after the program's name one option at a time. Each
// reader records an error for the current option and returns false when the
// text has no valid value; out is then left unchanged. Only the first error
// is kept: a later one is most likely a consequence.
class ValueReader {
public:
    ValueReader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    // The argument after the option, or empty text when the option is last.
    std::string nextArgument();

    bool int32(std::string_view text, int32_t& out);
    bool uint32(std::string_view text, uint32_t& out);
    bool lowByte(std::string_view text, uint8_t& out);  // an int32, of which the low 8 bits count
    bool float32(std::string_view text, float& out);
    // The comma-separated int32s of the text, added to out; empty pieces are skipped.
    bool int32List(std::string_view text, std::vector<int32_t>& out);
    bool int32Value(int32_t& out) { return int32(nextArgument(), out); }
    bool float32Value(float& out) { return float32(nextArgument(), out); }
    // A whole number from `lowest` to `highest`; anything else, whatever is
    // wrong with it, is told as `what`, which names that one range.
    bool wholeIn(std::string_view text, int64_t lowest, int64_t highest, int64_t& out, const char* what);
    // The same for an int32 setting from 1.
    bool positive(int32_t& out, const char* what);

    // The warnings of the options read so far.
    std::vector<std::string> warnings;
    // A plan's personas: every option takes whole values only.
    bool wholeValuesOnly = false;

    // A value the option does not take (a number out of its range, or a text of the wrong form).
    bool reject(const char* what);
    // The same for one piece of a value that holds several.
    bool rejectPiece(std::string_view piece, const char* what);

protected:
    int argc_;
    const char* const* argv_;
    int position_ = 0;
    std::string_view option_;  // the option whose value is read
    // Whether it is one of the game client's own options, which read the
    // leading number of a value and ignore what follows (12s gives 12), which
    // a warning names; the options added since take whole values only.
    bool leadingNumbers_ = false;
    std::string error_;        // "kel_bot: OPTION needs ..., got ..."

private:
    // Whether a number followed by `rest` is taken: always when nothing
    // follows; with leadingNumbers_, with a warning that quotes the option's whole value.
    bool wholeOrWarned(std::string_view rest);
    void fail(NumberStatus status, std::string_view piece, const char* what, const char* range);

    std::string value_;
};

}  // namespace kel
