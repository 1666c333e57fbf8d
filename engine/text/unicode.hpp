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

/// Decodes the scalar at `pos` and advances `pos` past it. A malformed sequence gives U+FFFD
/// and advances by its valid prefix (at least one byte); at or past the end, U+FFFD and
/// `pos` set to the end.
char32_t next_scalar(std::string_view s, std::size_t& pos);
/// The length of the UTF-8 sequence at `pos` (before the end of `s`): with `well_formed` set,
/// the length of the character there; else the length of its maximal subpart, the bytes a
/// decoder replaces with one U+FFFD (at least one, never past the end).
inline std::size_t utf8_sequence_length(std::string_view s, std::size_t pos, bool& well_formed) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  well_formed = lead < 0x80;
  if (well_formed) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 1;
  }
  std::size_t seen = 1;
  while (seen < length && pos + seen < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos + seen]);
    if (b < low || b > high) break;
    ++seen;
    low = 0x80;
    high = 0xBF;
  }
  well_formed = seen == length;
  return seen;
}
/// Writes the UTF-8 form of `c`, a scalar value below U+110000 that is no surrogate, to `out`
/// (room for four bytes); returns how many bytes it took.
inline std::size_t encode_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}
/// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t c);
/// True when `s` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view s);
/// The same, a large text checked in pieces on up to `threads` threads.
bool is_valid_utf8(std::string_view s, std::size_t threads);

/// Number of Unicode scalar values; a malformed sequence counts as one, as next_scalar reads it.
std::size_t char_count(std::string_view s);
/// The first `max_chars` scalar values of `s` (whole text when shorter); never cuts a character.
std::string_view take_chars(std::string_view s, std::size_t max_chars);

/// trim's general case, for text that starts or ends with anything but visible ASCII.
std::string_view trim_any(std::string_view s);
/// Trims Unicode White_Space at both ends (not U+200B or U+FEFF, which are not white space).
inline std::string_view trim(std::string_view s) {
  // Most cells are decided by their end bytes: beyond ASCII, white space starts with C2, E1,
  // E2 or E3, so a text that starts with any other byte above the space, and ends with
  // visible ASCII or a two-byte character led by C3 to DF (Cyrillic), has nothing to trim.
  if (s.empty()) return s;
  const auto first = static_cast<unsigned char>(s.front());
  const auto last = static_cast<unsigned char>(s.back());
  const bool first_kept = first > ' ' && first != 0xC2 && (first < 0xE1 || first > 0xE3);
  const auto before = s.size() >= 2 ? static_cast<unsigned char>(s[s.size() - 2]) : 0;
  const bool last_kept =
      (last > ' ' && last < 0x80) || ((last & 0xC0) == 0x80 && before >= 0xC3 && before <= 0xDF);
  if (first_kept && last_kept) return s;
  return trim_any(s);
}
/// Splits at runs of Unicode White_Space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view s);

/// Full Unicode lower-case mapping of the root locale: a final sigma becomes "ς", and "İ"
/// becomes "i" plus U+0307 (no Turkish rule).
std::string to_lower(std::string_view s);
/// Full Unicode upper-case mapping ("ß" becomes "SS").
std::string to_upper(std::string_view s);
/// Lower-cases ASCII A-Z only.
std::string ascii_lower(std::string_view s);
/// Upper-cases ASCII a-z only.
std::string ascii_upper(std::string_view s);

}  // namespace lumaro::text
