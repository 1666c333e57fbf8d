#include "engine/text/ascii.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumaro::text {
namespace {

TEST(ascii, only_ascii_letters_fold) {
  const struct {
    std::string a, b;
    bool equal;
  } rows[] = {
      {"BEGIN", "begin", true},
      {"xl/Workbook.XML", "xl/workbook.xml", true},
      {"", "", true},
      {"utf-8", "UTF-8", true},
      {"a", "ab", false},
      {"@", "`", false},                // the bytes before 'A' and after 'Z'
      {"[", "{", false},                // and before 'a' and after 'z' with the case bit
      {"\xC3\x89", "\xC3\xA9", false},  // É and é are not ASCII
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.a + " / " + r.b);
    EXPECT_EQ(ascii_iequal(r.a, r.b), r.equal);
    EXPECT_EQ(ascii_iequal(r.b, r.a), r.equal);
  }
  EXPECT_EQ(ascii_lower_char('Q'), 'q');
  EXPECT_EQ(ascii_upper_char('q'), 'Q');
  EXPECT_EQ(ascii_upper_char('\xE9'), '\xE9');
}

}  // namespace
}  // namespace lumaro::text
