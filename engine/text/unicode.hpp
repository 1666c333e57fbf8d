// unicode: UTF-8 text by Unicode scalar values, with ICU's properties and case mappings.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro::text {

/// Unicode White_Space property (not only ASCII).
bool is_white_space(char32_t c);
/// Unicode Alphabetic property.
bool is_alphabetic(char32_t c);

/// Decodes the scalar at `pos` of valid UTF-8 and advances `pos` past it.
char32_t next_scalar(std::string_view s, std::size_t& pos);
/// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);
/// True when `s` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view s);

/// Number of Unicode scalar values of valid UTF-8 text.
std::size_t char_count(std::string_view s);
/// The first `max_chars` scalar values of `s` (whole text when shorter).
std::string_view take_chars(std::string_view s, std::size_t max_chars);

/// Trims Unicode White_Space at both ends.
std::string_view trim(std::string_view s);
/// Splits at runs of Unicode White_Space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view s);

/// Full Unicode lower-case mapping (a final sigma becomes "ς").
std::string to_lower(std::string_view s);
/// Full Unicode upper-case mapping ("ß" becomes "SS").
std::string to_upper(std::string_view s);
/// Lower-cases ASCII A-Z only.
std::string ascii_lower(std::string_view s);
/// Upper-cases ASCII a-z only.
std::string ascii_upper(std::string_view s);

}  // namespace lumaro::text
