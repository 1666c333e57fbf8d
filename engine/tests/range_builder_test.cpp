#include "engine/workbook/range_builder.hpp"

#include <gtest/gtest.h>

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

TEST(cell_text, code_points_and_utf8_mixed_clean_like_the_whole_text) {
  CellText text(4);
  text.append("  ");
  text.append_code_point(U'И');
  text.append("ab");
  text.append_code_point(U' ');
  text.append_code_point(U'z');
  text.append("more");
  EXPECT_EQ(sanitize_text(text.take(), 4), sanitize_text("  Иab zmore", 4));
}

}  // namespace
}  // namespace lumaro::workbook
