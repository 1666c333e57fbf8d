#include "engine/text/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/cores.hpp"

namespace lumaro::text {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// The ASCII members of White_Space: TAB, LF, VT, FF, CR and space (not U+001C to U+001F).
constexpr std::array<bool, 128> ASCII_WHITE_SPACE = [] {
  std::array<bool, 128> table{};
  for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) table[c] = true;
  return table;
}();

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Beyond ASCII, every White_Space character is U+0085, U+00A0, U+1680, one of U+2000 to
// U+205F or U+3000 (the test holds this against ICU for every scalar value), so ICU is asked
// only about these. Their UTF-8 forms start with C2, E1, E2 or E3: a character with any other
// lead byte, such as every Cyrillic letter, is known not to be white space without decoding.
bool may_be_white_space(char32_t c) {
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x205F) || c == 0x3000;
}
bool may_start_white_space(unsigned char lead) {
  return lead == 0xC2 || (lead >= 0xE1 && lead <= 0xE3);
}

// Decodes one scalar at `pos`. A malformed sequence gives U+FFFD, clears `ok` and consumes
// its maximal valid prefix (at least one byte), so no byte is read past the end of `s`.
// It walks the sequence itself, computing the value as it goes: a second pass over the bytes
// after utf8_sequence_length would slow every non-ASCII character down.
char32_t decode(std::string_view s, std::size_t& pos, bool& ok) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    ++pos;
    ok = false;
    return REPLACEMENT;
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 1; k < length; ++k, ++i) {
    if (i >= s.size()) {
      pos = i;
      ok = false;
      return REPLACEMENT;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) {
      pos = i;
      ok = false;
      return REPLACEMENT;
    }
    value = (value << 6) | (b & 0x3Fu);
  }
  pos = i;
  return value;
}

// True when the eight bytes at `p` are all ASCII.
bool ascii_word(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

bool all_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    if (!ascii_word(s.data() + i)) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

// The length in bytes of the white space scalar that ends just before `end`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  const auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return ASCII_WHITE_SPACE[last] ? 1 : 0;
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(s[start])))
    --start;
  if (!may_start_white_space(static_cast<unsigned char>(s[start]))) return 0;
  std::size_t pos = start;
  bool ok = true;
  const char32_t c = decode(s, pos, ok);
  if (!ok || pos != end) return 0;
  return is_white_space(c) ? end - start : 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  if (c < 0x80) return ASCII_WHITE_SPACE[c];
  if (!may_be_white_space(c)) return false;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c > 0x10FFFF) return false;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

char32_t next_scalar(std::string_view s, std::size_t& pos) {
  if (pos >= s.size()) {
    pos = s.size();
    return REPLACEMENT;
  }
  bool ok = true;
  return decode(s, pos, ok);
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = REPLACEMENT;
  char bytes[4];
  out.append(bytes, encode_utf8(c, bytes));
}

namespace {

// How many of the eight bytes of a word starting a character are known well-formed when they
// hold only ASCII and two-byte characters (Cyrillic, Greek, accented Latin): each lead byte
// 110xxxxx above C1 followed by a continuation byte 10xxxxxx, and each continuation byte
// after a lead. 8, or 7 when the last byte leads a pair that ends in the next word; 0 when
// the word holds anything else.
int ascii_and_pairs_prefix(std::uint64_t word) {
  if constexpr (std::endian::native != std::endian::little) return 0;
  constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
  const std::uint64_t top = word & HIGH;
  const std::uint64_t bit6 = (word << 1) & HIGH;
  const std::uint64_t bit5 = (word << 2) & HIGH;
  const std::uint64_t lead = top & bit6 & ~bit5;
  const std::uint64_t follower = top & ~bit6;
  if ((top & bit6 & bit5) != 0) return 0;  // a lead of a longer sequence
  // C0 and C1 would lead overlong forms: their bits 1 to 4 are all clear.
  const std::uint64_t payload = (word >> 1) & 0x0F0F0F0F0F0F0F0FULL;
  const std::uint64_t payload_set = (payload + 0x7F7F7F7F7F7F7F7FULL) & HIGH;
  if ((lead & ~payload_set) != 0) return 0;
  const std::uint64_t last_lead = lead & (0x80ULL << 56);
  if (((lead ^ last_lead) << 8) != follower) return 0;
  return last_lead != 0 ? 7 : 8;
}

}  // namespace

// Checks the bytes without computing any scalar value: whole files go through it.
bool is_valid_utf8(std::string_view s) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* p = begin;
  const auto* const end = p + s.size();
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
      if (const int known = ascii_and_pairs_prefix(word)) {
        p += known;
        continue;
      }
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    bool well_formed = false;
    p += utf8_sequence_length(s, static_cast<std::size_t>(p - begin), well_formed);
    if (!well_formed) return false;
  }
  return true;
}

// Each piece but the first begins at a byte that continues no sequence, so in a well-formed
// text it begins a sequence of its own; where no such byte comes within three, the text has
// four continuation bytes in a row and is not well formed, and neither is a piece of it.
bool is_valid_utf8(std::string_view bytes, std::size_t threads) {
  constexpr std::size_t UTF8_PIECE_BYTES = 128 * 1024;
  const std::size_t pieces = piece_count(bytes.size(), UTF8_PIECE_BYTES, threads);
  if (pieces == 1) return is_valid_utf8(bytes);
  std::vector<std::size_t> cuts{0};
  for (std::size_t k = 1; k < pieces; ++k) {
    std::size_t cut = std::max(piece_start(bytes.size(), pieces, k), cuts.back());
    for (int step = 0;
         step < 3 && cut < bytes.size() && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80;
         ++step)
      ++cut;
    cuts.push_back(cut);
  }
  cuts.push_back(bytes.size());
  std::vector<char> valid(pieces, 0);
  run_pieces(pieces, [&](std::size_t k) {
    valid[k] = is_valid_utf8(bytes.substr(cuts[k], cuts[k + 1] - cuts[k])) ? 1 : 0;
  });
  return std::all_of(valid.begin(), valid.end(), [](char v) { return v != 0; });
}

std::size_t char_count(std::string_view s) {
  std::size_t count = 0;
  std::size_t pos = 0;
  bool ok = true;
  while (pos < s.size()) {
    if (pos + 8 <= s.size() && ascii_word(s.data() + pos)) {
      pos += 8;
      count += 8;
      continue;
    }
    decode(s, pos, ok);
    ++count;
  }
  return count;
}

std::string_view take_chars(std::string_view s, std::size_t max_chars) {
  if (s.size() <= max_chars) return s;  // never more scalar values than bytes
  std::size_t count = 0;
  std::size_t pos = 0;
  bool ok = true;
  while (pos < s.size() && count < max_chars) {
    if (max_chars - count >= 8 && pos + 8 <= s.size() && ascii_word(s.data() + pos)) {
      pos += 8;
      count += 8;
      continue;
    }
    decode(s, pos, ok);
    ++count;
  }
  return s.substr(0, pos);
}

std::string_view trim_any(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto b = static_cast<unsigned char>(s[begin]);
    if (b < 0x80) {
      if (!ASCII_WHITE_SPACE[b]) break;
      ++begin;
      continue;
    }
    if (!may_start_white_space(b)) break;
    std::size_t next = begin;
    bool ok = true;
    const char32_t c = decode(s, next, ok);
    if (!ok || !is_white_space(c)) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t length = white_space_before(s, end);
    if (length == 0 || end - length < begin) break;
    end -= length;
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  std::size_t piece_start = 0;
  bool in_piece = false;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const auto b = static_cast<unsigned char>(s[pos]);
    bool space = false;
    if (b < 0x80) {
      space = ASCII_WHITE_SPACE[b];
      ++pos;
    } else {
      bool ok = true;
      const char32_t c = decode(s, pos, ok);
      space = ok && is_white_space(c);
    }
    if (space) {
      if (in_piece) pieces.push_back(s.substr(piece_start, start - piece_start));
      in_piece = false;
    } else if (!in_piece) {
      piece_start = start;
      in_piece = true;
    }
  }
  if (in_piece) pieces.push_back(s.substr(piece_start));
  return pieces;
}

std::string to_lower(std::string_view s) {
  if (all_ascii(s)) return ascii_lower(s);
  if (s.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    return std::string(s);
  std::string out;
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale ("") gives the language-neutral mapping, with the final-sigma rule.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) return std::string(s);
  return out;
}

std::string to_upper(std::string_view s) {
  if (all_ascii(s)) return ascii_upper(s);
  if (s.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    return std::string(s);
  std::string out;
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) return std::string(s);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace lumaro::text
