#pragma once

#include <string>
#include <string_view>

namespace veltra::text {

// UTF-8 helpers for the few rules that count or classify characters. Invalid byte
// sequences decode to U+FFFD, so outside input never makes these rules fail.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

bool is_control(char32_t c);
bool is_white_space(char32_t c);

// Removes leading and trailing white space (Unicode White_Space).
std::u32string_view trim(std::u32string_view text);

// ASCII-only case folding for comparisons with fixed ASCII words.
bool starts_with_ascii_ci(std::u32string_view text, std::string_view prefix);
bool ends_with_ascii_ci(std::u32string_view text, std::string_view suffix);

}  // namespace veltra::text
