#include "app/shell_words.h"

namespace kel {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::optional<std::vector<std::string>> splitShellWords(std::string_view text, std::string& why) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // '' makes an empty word, so a word is more than its characters
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isBlank(c)) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '\\') {
            if (++i == text.size()) {
                why = "a backslash at the end";
                return std::nullopt;
            }
            if (text[i] == '\n') continue;
            word += text[i];
            inWord = true;
        } else if (c == '\'') {
            const size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) {
                why = "a single quote that is not closed";
                return std::nullopt;
            }
            word += text.substr(i + 1, close - i - 1);
            inWord = true;
            i = close;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == text.size()) {
                    why = "a double quote that is not closed";
                    return std::nullopt;
                }
                if (text[i] == '"') break;
                if (text[i] == '\\' && i + 1 < text.size()) {
                    const char next = text[i + 1];
                    if (next == '"' || next == '\\' || next == '$' || next == '`' || next == '\n') {
                        if (next != '\n') word += next;
                        ++i;
                        continue;
                    }
                }
                word += text[i];
            }
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

}  // namespace kel
