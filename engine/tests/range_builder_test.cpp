/*
 * Exercises CellText, which gathers one cell's text under a character limit and leaves out as it
 * goes some of what cleaning would remove. The same text reaches it by three routes:
 * append_code_point for single characters, append for UTF-8 pieces and append_units for runs of
 * 16-bit units. Whatever the route or the cuts between pieces, take must give the same string.
 * That string may hold one visible character more than the limit, so an expected value can be
 * longer than max_chars suggests.
 */
#include "engine/workbook/range_builder.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "engine/model.hpp"

namespace lumaro::workbook {
namespace {

using namespace std::string_literals;

// Code points fed one at a time, as the UTF-16 readers feed them.
std::string collected(const std::u32string& points, std::size_t max_chars) {
  CellText text(max_chars);
  for (const char32_t c : points) text.append_code_point(c);
  return text.take();
}

// With a limit of 3, "abc   def" gives "abcd": a, b and c fill the limit, the three spaces after
// it are dropped, and d is the one visible character allowed beyond it.
TEST(cell_text, code_points_are_kept_as_cleaning_the_whole_text_would_keep_them) {
  const struct {
    const char* name;
    std::u32string points;
    std::size_t max_chars;
    std::string want;
  } rows[] = {
      {"plain ascii", U"Anna Smith", 20, "Anna Smith"},
      {"leading white space, NUL and CR go", U" \t\r\0\u00A0Ann"s, 20, "Ann"},
      {"NUL and CR inside go, other controls stay", U"a\0b\rc\x01"s + U"d", 20,
       "abc\x01"
       "d"},
      {"inner and trailing white space stays for the cleaner", U"a b \u3000", 20, "a b \u3000"},
      {"cyrillic, a four-byte character and a lone surrogate", U"Иван \U0001F600\xD800", 20,
       "Иван \U0001F600\uFFFD"},
      {"above the last code point", U"x\x110000", 20, "x\uFFFD"},
      {"cut at the limit, one more visible character kept", U"abcdef", 3, "abcd"},
      {"white space after the limit is not kept", U"abc   def", 3, "abcd"},
      {"a limit of none keeps one visible character", U"  xyz", 0, "x"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string got = collected(r.points, r.max_chars);
    EXPECT_EQ(got, r.want);
  }
}

// The limit counts characters, not bytes: "Иван" with a limit of 2 keeps "Ива", which is six
// bytes.
TEST(cell_text, utf8_is_kept_as_cleaning_the_whole_text_would_keep_it_in_any_pieces) {
  const struct {
    const char* name;
    std::string text;
    std::size_t max_chars;
    std::string want;
  } rows[] = {
      {"cyrillic and ascii", "Иван Petrov é", 20, "Иван Petrov é"},
      {"leading white space goes", " \u00A0 Иван", 20, "Иван"},
      {"cut at the limit, one more visible character kept", "Иван", 2, "Ива"},
      {"white space after the limit is not kept", "Ив  ан", 2, "Ива"},
      {"the limit falls inside a run", "abИвcd", 3, "abИв"},
      {"CR and NUL inside go", "Д\rа\0б"s, 20, "Даб"},
      {"an overlong NUL goes like NUL", "a\xC0\x80Ж", 20, "aЖ"},
      {"a lone trail byte and a cut lead byte each stand for U+FFFD", "a\x80Ж\xD0", 20,
       "a\uFFFDЖ\uFFFD"},
      {"three- and four-byte characters", "Я\u20AC\U0001F600z", 3, "Я\u20AC\U0001F600z"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    CellText whole(r.max_chars);
    whole.append(r.text);
    EXPECT_EQ(whole.take(), r.want);
    // Cut between two characters, the pieces give the same text.
    for (std::size_t cut = 1; cut < r.text.size(); ++cut) {
      // A byte of the form 10xxxxxx continues a character, so no cut is made before it; append is
      // held here only to pieces of whole characters.
      if ((static_cast<unsigned char>(r.text[cut]) & 0xC0) == 0x80) continue;
      SCOPED_TRACE(cut);
      CellText pieces(r.max_chars);
      pieces.append(std::string_view(r.text).substr(0, cut));
      pieces.append(std::string_view(r.text).substr(cut));
      EXPECT_EQ(pieces.take(), r.want);
    }
  }
}

// 16-bit units (UTF-16LE, or Latin-1 bytes without `wide`) fed as the XLS reader feeds them:
// with `runs`, what append_units takes at once and the rest one by one, surrogate pairs
// joined; without, every unit one by one.
std::string from_units(const std::u16string& units, bool wide, std::size_t max_chars, bool runs) {
  std::string bytes;
  for (const char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    // The low byte goes first; without wide the high byte is dropped, so Latin-1 input must stay
    // at or below 0xFF.
    if (wide) bytes += static_cast<char>(u >> 8);
  }
  CellText text(max_chars);
  // A high surrogate waiting for its partner; 0 means none, which no surrogate can equal.
  char16_t high = 0;
  const auto one = [&](char16_t u) {
    if (high != 0) {
      const bool low = u >= 0xDC00 && u <= 0xDFFF;
      // U+1F600 arrives as D83D DE00: 0x3D shifted by 10 is 0xF400, plus 0x200 and 0x10000 makes
      // 0x1F600.
      text.append_code_point(low ? 0x10000 + ((char32_t{high} - 0xD800) << 10) + (u - 0xDC00)
                                 : U'\uFFFD');
      high = 0;
      // A unit that does not complete the pair is still handled below in its own right, after the
      // U+FFFD for the unpaired high one.
      if (low) return;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high = u;
    } else {
      text.append_code_point(u >= 0xDC00 && u <= 0xDFFF ? U'\uFFFD' : char32_t{u});
    }
  };
  const std::size_t width = wide ? 2 : 1;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // A run may start only while no high surrogate waits, or its text would land ahead of that
    // character.
    if (runs && high == 0) {
      i += text.append_units(bytes.data() + width * i, units.size() - i, wide);
      // The run took the rest; going on would feed the string's terminator as one more unit.
      if (i == units.size()) break;
    }
    one(units[i]);
  }
  if (high != 0) text.append_code_point(U'\uFFFD');
  return text.take();
}

TEST(cell_text, runs_of_units_are_kept_as_the_same_units_one_by_one_at_any_limit) {
  using namespace std::string_literals;
  const std::u16string wide[] = {
      u"user1234.5678@example.com and more text",
      u"  \t leading white space, then a long ascii run",
      u"NUL\0 and CR\r inside runs of eight: abcdefgh\0ijklmnop\rqrstuvwx"s,
      u"Иван Петров, ООО \"Ромашка\", +7 913 370-03-02",
      u"pairs \U0001F600 amid runs abcdefghijkl\U0001F601xyz",
      u"a lone low \xDC00 and a lone high \xD800 surrogate abcdefghij",
      u"three bytes: \u20AC\u4E2D\uFFFF then abcdefghijklmnopqrstuvwxyz",
      u"\x01\x1F\x7F\x80\u00FF controls and edges of each range, eight more",
  };
  const std::u16string latin1[] = {
      u"plain ascii of more than eight characters",
      u"caf\u00E9 \u00FCber na\u00EFve \u00A0\u00FF\x80 and NUL\0 CR\r"s,
  };
  for (const bool is_wide : {true, false}) {
    for (const auto& units : is_wide ? std::span<const std::u16string>(wide)
                                     : std::span<const std::u16string>(latin1)) {
      // Limits from 0 to one past the length move the cut through the whole text, inside runs and
      // between them.
      for (std::size_t max_chars = 0; max_chars <= units.size() + 1; ++max_chars) {
        SCOPED_TRACE(testing::Message() << (is_wide ? "UTF-16 " : "Latin-1 ") << units.size()
                                        << " units, limit " << max_chars);
        ASSERT_EQ(from_units(units, is_wide, max_chars, true),
                  from_units(units, is_wide, max_chars, false));
      }
    }
  }
}

TEST(cell_text, code_points_and_utf8_mixed_clean_like_the_whole_text) {
  CellText text(4);
  text.append("  ");
  text.append_code_point(U'И');
  text.append("ab");
  text.append_code_point(U' ');
  text.append_code_point(U'z');
  text.append("more");
  // The limit is filled by И, a, b and the space, z is the visible extra and "more" is dropped;
  // after cleaning, that must make no difference.
  EXPECT_EQ(sanitize_text(text.take(), 4), sanitize_text("  Иab zmore", 4));
}

}  // namespace
}  // namespace lumaro::workbook
