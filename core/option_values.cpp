#include "core/option_values.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/terminal_text.h"

namespace kel {
namespace {

constexpr size_t npos = std::string_view::npos;

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Skips leading white space and one sign, as strtol does; returns true for a minus.
bool skipSpaceAndSign(std::string_view& text) {
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    text.remove_prefix(i);
    return negative;
}

// Decimal exponent of the leading digit of an unsigned decimal number ("123" gives 2,
// "0.05" gives -2, "5e-9" gives -9); tells a too-large number from one too small for a float.
int64_t decimalMagnitude(std::string_view number) {
    size_t i = 0;
    while (i < number.size() && number[i] == '0') ++i;
    int64_t magnitude = 0;
    size_t integerDigits = 0;
    while (i < number.size() && isDigit(number[i])) {
        ++integerDigits;
        ++i;
    }
    if (i < number.size() && number[i] == '.') ++i;
    if (integerDigits > 0) {
        magnitude = static_cast<int64_t>(integerDigits) - 1;
        while (i < number.size() && isDigit(number[i])) ++i;
    } else {
        int64_t zeros = 0;
        while (i < number.size() && number[i] == '0') {
            ++zeros;
            ++i;
        }
        magnitude = -(zeros + 1);
        while (i < number.size() && isDigit(number[i])) ++i;
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
        // Saturates far beyond any float exponent; only the sign of the sum matters.
        constexpr int64_t kLimit = int64_t{1} << 40;
        int64_t exponent = 0;
        for (; i < number.size() && isDigit(number[i]); ++i) {
            exponent = std::min(kLimit, exponent * 10 + (number[i] - '0'));
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude;
}

}  // namespace

NumberStatus readInteger(std::string_view text, int64_t lowest, int64_t highest, int64_t& out,
                         std::string_view* rest) {
    const bool negative = skipSpaceAndSign(text);
    if (text.empty() || !isDigit(text.front())) return NumberStatus::NotANumber;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec == std::errc::result_out_of_range) return NumberStatus::OutOfRange;
    if (rest) *rest = text.substr(static_cast<size_t>(end - text.data()));
    if (negative) {
        if (magnitude > static_cast<uint64_t>(-lowest)) return NumberStatus::OutOfRange;
        out = -static_cast<int64_t>(magnitude);
    } else {
        if (magnitude > static_cast<uint64_t>(highest)) return NumberStatus::OutOfRange;
        out = static_cast<int64_t>(magnitude);
    }
    return NumberStatus::Ok;
}

NumberStatus readFloat(std::string_view text, float& out, std::string_view& rest) {
    const bool negative = skipSpaceAndSign(text);
    const bool startsWithDigit =
        !text.empty() && (isDigit(text[0]) || (text[0] == '.' && text.size() > 1 && isDigit(text[1])));
    if (!startsWithDigit) return NumberStatus::NotANumber;
    float value = 0.0f;
    const auto [ptr, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        const std::string_view number(text.data(), static_cast<size_t>(ptr - text.data()));
        if (decimalMagnitude(number) > 0) return NumberStatus::OutOfRange;
        value = 0.0f;
    } else if (ec != std::errc()) {
        return NumberStatus::NotANumber;
    }
    rest = text.substr(static_cast<size_t>(ptr - text.data()));
    out = negative ? -value : value;
    return NumberStatus::Ok;
}

std::vector<std::string_view> splitAll(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t cut = text.find(separator, start);
        if (cut == npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
}

bool splitTimed(std::string_view text, size_t least, size_t most, std::vector<std::string_view>& fields,
                std::string_view& seconds) {
    const size_t at = text.rfind('@');
    if (at == npos) return false;
    std::string_view rest = text.substr(0, at);
    fields.clear();
    for (size_t cut = rest.find(':'); cut != npos && fields.size() + 1 < most; cut = rest.find(':')) {
        fields.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut + 1);
    }
    fields.push_back(rest);
    seconds = text.substr(at + 1);
    return fields.size() >= least;
}

std::string ValueReader::nextArgument() {
    if (position_ + 1 < argc_) {
        ++position_;
        value_ = argv_[position_];
    } else {
        value_.clear();
    }
    return value_;
}

bool ValueReader::int32(std::string_view text, int32_t& out) {
    int64_t value = 0;
    std::string_view rest;
    const NumberStatus status =
        readInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value, &rest);
    if (status != NumberStatus::Ok || !wholeOrWarned(rest)) {
        fail(status, text, "a whole number", "from -2147483648 to 2147483647");
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

bool ValueReader::uint32(std::string_view text, uint32_t& out) {
    int64_t value = 0;
    std::string_view rest;
    const NumberStatus status = readInteger(text, 0, std::numeric_limits<uint32_t>::max(), value, &rest);
    if (status != NumberStatus::Ok || !wholeOrWarned(rest)) {
        fail(status, text, "a whole number", "from 0 to 4294967295");
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

bool ValueReader::wholeIn(std::string_view text, int64_t lowest, int64_t highest, int64_t& out, const char* what) {
    std::string_view rest;
    int64_t value = 0;
    if (readInteger(text, -std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), value, &rest) !=
            NumberStatus::Ok ||
        !wholeOrWarned(rest) || value < lowest || value > highest) {
        fail(NumberStatus::NotANumber, text, what, "");
        return false;
    }
    out = value;
    return true;
}

bool ValueReader::positive(int32_t& out, const char* what) {
    int64_t value = 0;
    if (!wholeIn(nextArgument(), 1, std::numeric_limits<int32_t>::max(), value, what)) return false;
    out = static_cast<int32_t>(value);
    return true;
}

bool ValueReader::lowByte(std::string_view text, uint8_t& out) {
    int32_t value = 0;
    if (!int32(text, value)) return false;
    out = static_cast<uint8_t>(static_cast<uint32_t>(value));
    return true;
}

bool ValueReader::float32(std::string_view text, float& out) {
    float value = 0.0f;
    std::string_view rest;
    const NumberStatus status = readFloat(text, value, rest);
    if (status != NumberStatus::Ok || !wholeOrWarned(rest)) {
        fail(status, text, "a number", "that fits a float");
        return false;
    }
    out = value;
    return true;
}

bool ValueReader::int32List(std::string_view text, std::vector<int32_t>& out) {
    for (std::string_view piece : splitAll(text, ',')) {
        if (piece.empty()) continue;
        int32_t number = 0;
        if (!int32(piece, number)) return false;
        out.push_back(number);
    }
    return true;
}

bool ValueReader::reject(const char* what) {
    fail(NumberStatus::NotANumber, value_, what, "");
    return false;
}

bool ValueReader::rejectPiece(std::string_view piece, const char* what) {
    fail(NumberStatus::NotANumber, piece, what, "");
    return false;
}

bool ValueReader::wholeOrWarned(std::string_view rest) {
    if (rest.empty()) return true;
    if (!leadingNumbers_ || wholeValuesOnly) return false;
    std::string warning = "kel_bot: ignoring \"";
    appendPrintable(warning, rest);
    warning += "\" after the number in ";
    warning += option_;
    warning += " \"";
    appendPrintable(warning, value_);
    warnings.push_back(warning + "\"");
    return true;
}

void ValueReader::fail(NumberStatus status, std::string_view piece, const char* what, const char* range) {
    if (!error_.empty()) return;
    error_ = "kel_bot: ";
    error_ += option_;
    error_ += " needs ";
    error_ += what;
    if (status == NumberStatus::OutOfRange) {
        error_ += ' ';
        error_ += range;
    }
    error_ += ", got \"";
    appendPrintable(error_, piece);
    error_ += '"';
    if (piece != value_) {
        error_ += " in \"";
        appendPrintable(error_, value_);
        error_ += '"';
    }
}

}  // namespace kel
