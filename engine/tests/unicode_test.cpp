/*
 * Checks the UTF-8 and Unicode helpers against hand-picked tables, ICU's own property data and a
 * slow byte-by-byte validator written here. Faulty byte sequences go through ExactBytes in many of
 * the tests, so that reading beyond the input is caught as well as a wrong answer. The tests also
 * fix what the functions agree on: lengths and caps count scalar values, a sequence cut off by the
 * end counts as one character, and the White_Space property decides what is trimmed or split at.
 */
#include "engine/text/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace lumaro::text;

namespace {

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// A buffer of exactly the bytes given, with no terminator after them, so that a read past
// the end is a heap overflow for the address sanitizer.
struct ExactBytes {
  // Copies the bytes without a terminator. An empty input gets a zero-length allocation, so even
  // reading one byte of it is out of bounds.
  explicit ExactBytes(std::string_view bytes) : size(bytes.size()), data(new char[bytes.size()]) {
    bytes.copy(data.get(), bytes.size());
  }
  std::string_view view() const { return {data.get(), size}; }
  std::size_t size;
  std::unique_ptr<char[]> data;
};

}  // namespace

// The rows wanting false include near misses: U+200B, U+180E and U+FEFF are invisible and U+001C
// and U+001F are control separators, yet none has the White_Space property. 0x110000 lies above
// the last code point and must be refused as well.
TEST(is_white_space, follows_the_unicode_property) {
  const struct {
    char32_t c;
    bool want;
  } rows[] = {{U' ', true},    {U'\t', true},   {U'\n', true},     {U'\v', true},  {U'\f', true},
              {U'\r', true},   {0x85, true},    {0xA0, true},      {0x1680, true}, {0x2000, true},
              {0x200A, true},  {0x2028, true},  {0x2029, true},    {0x202F, true}, {0x205F, true},
              {0x3000, true},  {U'a', false},   {0x1C, false},     {0x1F, false},  {0x200B, false},
              {0x180E, false}, {0xFEFF, false}, {0x110000, false}, {0, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<unsigned>(r.c));
    EXPECT_EQ(is_white_space(r.c), r.want);
  }
}

// is_white_space asks ICU only inside the ranges where White_Space characters lie; this holds
// that shortcut against ICU's own data.
TEST(is_white_space, agrees_with_icu_for_every_scalar_value) {
  std::size_t mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool icu = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
    // The count rises only on a mismatch, because && stops first otherwise; the first five are
    // named, and the total is checked after the loop.
    if (is_white_space(c) != icu && ++mismatches <= 5)
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(is_alphabetic, follows_the_unicode_property) {
  const struct {
    char32_t c;
    bool want;
  } rows[] = {{U'a', true},  {U'Z', true},  {U'я', true},  {U'ß', true},   {U'中', true},
              {U'1', false}, {U'-', false}, {U' ', false}, {0x663, false}, {0x110000, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<unsigned>(r.c));
    EXPECT_EQ(is_alphabetic(r.c), r.want);
  }
}

TEST(next_scalar, decodes_each_length_and_advances_past_it) {
  const std::string text = "aя€𝄞";
  const char32_t want[] = {U'a', U'я', U'€', U'𝄞'};
  const std::size_t ends[] = {1, 3, 6, 10};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(next_scalar(text, pos), want[i]);
    EXPECT_EQ(pos, ends[i]);
  }
}

// How far pos moves depends on the fault. Bytes that begin a character correctly but run out are
// taken together: E2 82 moves by 2 and yields one U+FFFD. A byte that cannot follow ends the
// sequence: E0 80 80 moves by 1, since 80 is not allowed after E0, and the 'a' after D0 is left
// for the next call.
TEST(next_scalar, malformed_bytes_give_replacement_without_reading_past_the_end) {
  const struct {
    const char* name;
    std::string_view bytes;
    std::size_t want_pos;
  } rows[] = {
      {"lone continuation", "\x80", 1},
      {"invalid lead", "\xFF", 1},
      {"overlong two bytes", "\xC0\x80", 1},
      {"overlong three bytes", "\xE0\x80\x80", 1},
      {"surrogate", "\xED\xA0\x80", 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 1},
      {"truncated three bytes at the end", "\xE2\x82", 2},
      {"truncated four bytes at the end", "\xF0\x9F\x98", 3},
      {"lead followed by ASCII",
       "\xD0"
       "a",
       1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const ExactBytes bytes(r.bytes);
    std::size_t pos = 0;
    EXPECT_EQ(next_scalar(bytes.view(), pos), U'\uFFFD');
    EXPECT_EQ(pos, r.want_pos);
  }
}

// U+FFFD comes back without progress, and the text may hold a real U+FFFD, so a loop has to end on
// pos reaching the size, not on the value returned.
TEST(next_scalar, at_the_end_stays_at_the_end) {
  std::size_t pos = 3;
  EXPECT_EQ(next_scalar("abc", pos), U'\uFFFD');
  EXPECT_EQ(pos, 3u);
}

// The pairs 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and 0x10000 sit on either side of a growth in
// length. The surrogate 0xD800 and 0x110000 both come out as EF BF BD, which is U+FFFD.
TEST(append_utf8, writes_each_length_and_replaces_what_is_not_a_scalar) {
  const struct {
    char32_t c;
    std::string_view want;
  } rows[] = {{U'a', "a"},
              {0x7F, "\x7F"},
              {0x80, "\xC2\x80"},
              {U'я', "я"},
              {0x7FF, "\xDF\xBF"},
              {0x800, "\xE0\xA0\x80"},
              {U'€', "€"},
              {0xFFFF, "\xEF\xBF\xBF"},
              {0x10000, "\xF0\x90\x80\x80"},
              {0x10FFFF, "\xF4\x8F\xBF\xBF"},
              {0xD800, "\xEF\xBF\xBD"},
              {0x110000, "\xEF\xBF\xBD"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<unsigned>(r.c));
    EXPECT_EQ(utf8(r.c), r.want);
  }
}

// Several rows aim at checks that take many bytes at once. C1 BF has the bit pattern of a two-byte
// letter but would spell U+007F, so the pattern alone is no proof; the leading 'a' in the last row
// moves each letter to an odd offset, where a pair can straddle the edge of a word.
TEST(is_valid_utf8, accepts_well_formed_text_only) {
  const struct {
    const char* name;
    std::string_view bytes;
    bool want;
  } rows[] = {
      {"empty", "", true},
      {"ascii longer than a word", "abcdefghijklmnopqrstuvwxyz", true},
      {"mixed", "Иван 𝄞 €", true},
      {"replacement character itself", "\xEF\xBF\xBD", true},
      {"largest scalar", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation after ascii words", "abcdefghijklmnop\x80", false},
      {"overlong", "\xC1\xBF", false},
      {"surrogate", "\xED\xBF\xBF", false},
      {"above U+10FFFF", "\xF5\x80\x80\x80", false},
      {"truncated at the end", "abc\xD0", false},
      {"windows-1251 text", "\xC8\xE2\xE0\xED", false},
      {"a word of two-byte characters", "ИванИван", true},
      {"an overlong pair in a word of pairs", "Ив\xC1\xBFан", false},
      {"a lead without its follower in a word of pairs",
       "Ив\xD0"
       "aан",
       false},
      {"pairs out of step with the word", "aИванИван", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const ExactBytes bytes(r.bytes);
    EXPECT_EQ(is_valid_utf8(bytes.view()), r.want);
  }
}

// Strict UTF-8 by the table of well-formed byte sequences, one byte at a time.
bool reference_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    // These bound the second byte only; later ones may be anything from 80 to BF. After E0 less
    // than A0 would be overlong, after ED more than 9F a surrogate, after F0 less than 90
    // overlong, after F4 more than 8F above U+10FFFF. C0, C1 and F5 upwards match no branch and
    // fail.
    unsigned char low = 0x80, high = 0xBF;
    if (b < 0x80)
      n = 1;
    else if (b >= 0xC2 && b <= 0xDF)
      n = 2;
    else if (b == 0xE0)
      n = 3, low = 0xA0;
    else if (b == 0xED)
      n = 3, high = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF)
      n = 3;
    else if (b == 0xF0)
      n = 4, low = 0x90;
    else if (b == 0xF4)
      n = 4, high = 0x8F;
    else if (b >= 0xF1 && b <= 0xF3)
      n = 4;
    else
      return false;
    // Checked before the trailing bytes are read, so a sequence cut short by the end fails without
    // reading past it.
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += n;
  }
  return true;
}

TEST(is_valid_utf8, a_large_text_checked_in_pieces_is_judged_as_a_whole) {
  // Four-byte letters almost everywhere, so that the pieces are cut inside a letter unless
  // the cut is moved to where one begins.
  std::string text;
  for (int i = 0; text.size() < 600 * 1024; ++i)
    text += "\xF0\x9F\x98\x80\xF0\x9F\x98\x81" + std::to_string(i % 10) + "\xD0\x96";
  for (const std::size_t threads : {1, 2, 3, 4, 7, 64}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(is_valid_utf8(text, threads));
  }
  // A letter cut short, or a stray byte, near each place a piece may begin or at the ends.
  std::vector<std::string> damaged;
  for (const std::size_t part : {1, 2, 3, 5}) {
    for (const std::size_t shift : {0, 1, 2, 3, 4}) {
      std::string cut = text;
      // Starts near a sixth, a third, half or five sixths of the text and moves on to a
      // continuation byte. Removing that leaves a letter short, whereas removing a digit would
      // leave valid text.
      std::size_t at = part * cut.size() / 6 + shift;
      while ((static_cast<unsigned char>(cut[at]) & 0xC0) != 0x80) ++at;
      cut.erase(at, 1);
      damaged.push_back(cut);
      std::string stray = text;
      // An extra 0x80 is a fault wherever it lands: between letters it has no lead, inside one it
      // is a byte too many.
      stray.insert(part * stray.size() / 6 + shift, "\x80");
      damaged.push_back(stray);
    }
  }
  damaged.push_back(text.substr(1));
  damaged.push_back(text.substr(0, text.size() - 1));
  damaged.push_back(text + "\xF0\x9F");
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(is_valid_utf8(damaged[i]));
    for (const std::size_t threads : {2, 3, 4, 7, 64})
      EXPECT_FALSE(is_valid_utf8(damaged[i], threads)) << threads;
  }
}

TEST(is_valid_utf8, agrees_with_the_byte_table_on_mixed_sequences) {
  // Bytes at every edge of the table, so that words of ASCII and pairs meet every fault.
  const unsigned char alphabet[] = {0x41, 0x20, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                    0xBF, 0xC0, 0xC1, 0xC2, 0xD0, 0xDF, 0xE0, 0xE1,
                                    0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  // A fixed seed makes each run produce the same texts, so a failure can be repeated.
  std::uint32_t state = 1;
  std::size_t valid = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string bytes;
    state = state * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    // The length, 0 to 24, counts picks, and a pick may add two bytes.
    const std::size_t length = (state >> 16) % 25;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      // Mostly ASCII, Cyrillic pairs and continuation bytes, as real text and its faults are.
      const std::uint32_t pick = (state >> 16) % 40;
      if (pick < 8)
        bytes += 'a';
      else if (pick < 20)
        bytes += "\xD0\xB6";
      else
        bytes += static_cast<char>(alphabet[pick % std::size(alphabet)]);
    }
    const bool want = reference_valid_utf8(bytes);
    valid += want;
    ASSERT_EQ(is_valid_utf8(bytes), want) << ::testing::PrintToString(bytes);
  }
  EXPECT_GT(valid, 1000u);  // both outcomes are exercised
}

TEST(char_count, counts_scalar_values_not_bytes) {
  const struct {
    const char* name;
    std::string text;
    std::size_t want;
  } rows[] = {
      {"empty", "", 0},
      {"ascii across words", "abcdefghijklmnopqrs", 19},
      {"cyrillic", "привет", 6},
      {"one of each length", "aя€𝄞", 4},
      {"ascii after multibyte", "я" + std::string("abcdefghij"), 11},
      {"a line of 10000 two-byte characters", repeat("я", 10000), 10000},
      {"combining mark counts on its own", "e\xCC\x81", 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(char_count(r.text), r.want);
  }
}

TEST(char_count, malformed_bytes_count_without_reading_past_the_end) {
  const ExactBytes bytes("ab\xE2\x82");
  EXPECT_EQ(char_count(bytes.view()), 3u);
}

// "abcdefg€xyz" cut at 8 keeps seven one-byte letters and the three-byte sign, 10 bytes in all, so
// max cannot be used as a byte offset.
TEST(take_chars, keeps_the_first_scalar_values) {
  const struct {
    const char* name;
    std::string_view text;
    std::size_t max;
    std::string_view want;
  } rows[] = {
      {"zero", "abc", 0, ""},
      {"shorter than the cap", "abc", 10, "abc"},
      {"exact length", "привет", 6, "привет"},
      {"cut in cyrillic", "привет мир", 6, "привет"},
      {"cut inside an ascii word", "abcdefghijk", 9, "abcdefghi"},
      {"cut just under a word", "abcdefghijk", 7, "abcdefg"},
      {"cut after multibyte at a word boundary", "abcdefg€xyz", 8, "abcdefg€"},
      {"four-byte scalar", "𝄞𝄞𝄞", 2, "𝄞𝄞"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(take_chars(r.text, r.max), r.want);
  }
}

TEST(take_chars, truncated_sequence_at_the_end_is_not_read_past) {
  const ExactBytes bytes("ab\xF0\x9F");
  // The unfinished sequence is passed through as it is, neither dropped nor replaced, when the cap
  // leaves room for it.
  EXPECT_EQ(take_chars(bytes.view(), 5), bytes.view());
  EXPECT_EQ(take_chars(bytes.view(), 2), "ab");
}

// Sharing a lead byte is not enough to be trimmed: the no-break space is C2 A0 but U+00A9 is C2
// A9, and the ideographic space is E3 80 80 but the comma beside it is E3 80 81. The whole
// character decides, at the back as at the front.
TEST(trim, removes_unicode_white_space_at_both_ends_only) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view want;
  } rows[] = {
      {"nothing to trim", "a b", "a b"},
      {"ascii both ends", " \t\n\v\f\ra b\r\n ", "a b"},
      {"no-break space", "\u00A0Иван\u00A0", "Иван"},
      {"next line and ideographic space", "\u0085x\u3000", "x"},
      {"line and paragraph separators", "\u2028x\u2029", "x"},
      {"narrow no-break and medium math space", "\u202Fx\u205F", "x"},
      {"inner white space kept", " a \u00A0 b ", "a \u00A0 b"},
      {"only white space", " \u00A0\t\u3000 ", ""},
      {"empty", "", ""},
      {"visible ascii first, white space last", "a\t\u3000", "a"},
      {"white space first, visible ascii last", "\u00A0 a", "a"},
      {"one visible ascii character", "x", "x"},
      {"delete is not white space", "\x7Fx\x7F", "\x7Fx\x7F"},
      {"cyrillic first, no-break space last", "Ив\u00A0", "Ив"},
      {"no-break space first, cyrillic last", "\u00A0Ив", "Ив"},
      {"a two-byte letter led by C2 is kept", "\u00AAx\u00AA", "\u00AAx\u00AA"},
      {"ideographic space after a cyrillic letter", "Ив\u3000", "Ив"},
      {"zero width space is not white space", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"byte order mark is not white space", "\uFEFFx", "\uFEFFx"},
      {"file separator is not white space", "\x1Cx\x1F", "\x1Cx\x1F"},
      {"cyrillic at both ends", "Ив", "Ив"},
      {"copyright sign shares the no-break space's lead byte", "\u00A9x\u00A9", "\u00A9x\u00A9"},
      {"hyphen shares the lead byte of the general punctuation spaces", "\u2010x\u2010",
       "\u2010x\u2010"},
      {"ideographic comma shares the ideographic space's lead byte", "\u3001x\u3001",
       "\u3001x\u3001"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(trim(r.text), r.want);
  }
}

// A0 is the second byte of a no-break space, but alone at the front it is malformed and stays. In
// "a \xC2" the cut-off byte at the end is not white space, so it also shields the space before it.
TEST(trim, malformed_bytes_at_the_ends_stay_and_are_not_read_past) {
  const struct {
    const char* name;
    std::string_view bytes;
    std::string_view want;
  } rows[] = {
      {"truncated no-break space at the end", "a \xC2", "a \xC2"},
      {"lone continuation at the start", "\xA0 a ", "\xA0 a"},
      {"continuation bytes only", "\x80\x80\x80\x80\x80", "\x80\x80\x80\x80\x80"},
      {"white space after a stray lead", " \xE3 ", "\xE3"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const ExactBytes bytes(r.bytes);
    EXPECT_EQ(trim(bytes.view()), r.want);
  }
}

// Neighbouring white space characters make one break, and runs at the ends make no empty piece, so
// blank text gives an empty list.
TEST(split_white_space, splits_at_runs_and_drops_empty_pieces) {
  const struct {
    const char* name;
    std::string_view text;
    std::vector<std::string_view> want;
  } rows[] = {
      {"empty", "", {}},
      {"only white space", " \u00A0 ", {}},
      {"one word", "Иван", {"Иван"}},
      {"runs of mixed white space", "  Ivan \t\u00A0 PETROV\u3000", {"Ivan", "PETROV"}},
      {"next line and vertical tab split", "a\u0085b\vc", {"a", "b", "c"}},
      {"zero width space does not split", "a\u200Bb", {"a\u200Bb"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(split_white_space(r.text), r.want);
  }
}

// Sigma depends on its place in the word, so text has to be lowered whole: split between letters,
// a piece could end in the final form where the word goes on. Byte length may change too, as
// U+0130 takes two bytes and its result three.
TEST(to_lower, uses_full_unicode_mapping_of_the_root_locale) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view want;
  } rows[] = {
      {"ascii", "Ivan PETROV 12", "ivan petrov 12"},
      {"cyrillic", "ИВАН Петров", "иван петров"},
      {"sigma is final only at a word end", "ΟΔΟΣ ΣΑΣ", "οδο\u03C2 \u03C3α\u03C2"},
      {"dotted capital I is not Turkish-mapped", "İ", "i\u0307"},
      {"capital I becomes dotted i", "I", "i"},
      {"capital sharp s", "\u1E9E", "ß"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(to_lower(r.text), r.want);
  }
}

// One letter may become two: "straße" has six letters and "STRASSE" seven, so a length measured
// before the change need not hold after it.
TEST(to_upper, uses_full_unicode_mapping) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view want;
  } rows[] = {
      {"ascii", "ivan petrov 12", "IVAN PETROV 12"},
      {"sharp s becomes two letters", "straße", "STRASSE"},
      {"ligature", "\uFB01", "FI"},
      {"cyrillic", "ёжик", "ЁЖИК"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(to_upper(r.text), r.want);
  }
}

// Bytes of 0x80 and above are left as they are, so "Ä" keeps its case, the length is unchanged and
// UTF-8 stays intact.
TEST(ascii_case, changes_ascii_letters_only) {
  EXPECT_EQ(ascii_lower("ÄBC Ивáн xyz"), "Äbc Ивáн xyz");
  EXPECT_EQ(ascii_upper("äbc Ивáн XYZ"), "äBC Ивáн XYZ");
}
