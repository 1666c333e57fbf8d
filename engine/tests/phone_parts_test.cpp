/*
 * Checks how find_extension locates a trailing phone extension and how has_exponent spots
 * scientific notation. Tables of fixed texts pin down markers, white space, case folding and the
 * end of the text; one test calls both functions from several threads. The last test generates
 * random ASCII texts and requires the same answers as two ICU regular expressions, so a change in
 * matching rules has to be made in the module and in ReferencePatterns alike.
 */
#include "engine/phone_parts.hpp"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using lumaro::ExtensionMatch;
using lumaro::find_extension;
using lumaro::has_exponent;

namespace {

struct ExtensionRow {
  const char* name;
  std::string_view text;
  std::optional<ExtensionMatch> want;
};

// The comparison is non-fatal, so one wrong row does not hide the rows after it; the trace names
// the row that failed.
void check_extension_rows(std::initializer_list<ExtensionRow> rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(find_extension(r.text), r.want);
  }
}

}  // namespace

// The expected start is the byte offset of the marker, not of the digits: "+7 (912) 345-67-89 " is
// 19 bytes long, so the marker starts at 19. For ";ext=" the semicolon belongs to the marker.
TEST(find_extension, finds_each_marker_with_its_digits) {
  check_extension_rows({
      {"russian abbreviation with dot", "+7 (912) 345-67-89 доб. 123", ExtensionMatch{19, "123"}},
      {"russian word", "345-67-89 добавочный 7", ExtensionMatch{10, "7"}},
      {"upper-case russian", "345-67-89 ДОБ.12", ExtensionMatch{10, "12"}},
      {"tel uri parameter", "tel:+1-555-0100;ext=42", ExtensionMatch{15, "42"}},
      {"english short", "+1 555 0100 ext 12", ExtensionMatch{12, "12"}},
      {"english long with equals", "+1 555 0100 EXTENSION=9", ExtensionMatch{12, "9"}},
      {"german with colon", "+49 30 1234567 Durchwahl: 89", ExtensionMatch{15, "89"}},
      {"spanish", "+34 91 123 45 67 anexo 3", ExtensionMatch{17, "3"}},
      {"x glued to the number", "555-0100x77", ExtensionMatch{8, "77"}},
      {"capital X with dot", "555-0100 X. 77", ExtensionMatch{9, "77"}},
      {"hash", "555 0100 # 7", ExtensionMatch{9, "7"}},
      {"trailing white space and a parameter tail", "555 ext 5 ;foo=bar", ExtensionMatch{4, "5"}},
      {"marker alone is the whole text", "ext 12", ExtensionMatch{0, "12"}},
  });
}

// Only white space and a tail starting with ";" may follow the digits. "next" is refused for want
// of digits, not for its leading "n": a marker may be glued to what precedes it, as in
// "555-0100x77".
TEST(find_extension, needs_the_digits_to_end_the_text) {
  check_extension_rows({
      {"no marker", "+7 912 345 67 89", std::nullopt},
      {"marker without digits", "+1 555 0100 ext", std::nullopt},
      {"words after the digits", "+1 555 0100 ext 12 office", std::nullopt},
      {"non-ascii digits are not an extension", "+1 555 0100 ext \u0661\u0662", std::nullopt},
      {"marker inside a word", "+1 555 0100 next", std::nullopt},
  });
}

// A parameter tail runs up to a line feed but may not contain one, so "12;x\n" stops short of the
// end and fails. A carriage return does not end the tail.
TEST(find_extension, end_means_the_end_of_the_whole_text) {
  check_extension_rows({
      // A final line feed is white space after the digits, so the marker is still found.
      {"line feed after the digits", "12 доб 12\n", ExtensionMatch{3, "12"}},
      // "$" before a final line end would match here; the end of the text does not.
      {"line feed after a parameter tail", "12 доб 12;x\n", std::nullopt},
      {"second line after a parameter tail", "12 доб 12;x\nmore", std::nullopt},
      {"carriage return inside a parameter tail", "12 ext 5;a\rb", ExtensionMatch{3, "5"}},
  });
}

TEST(find_extension, white_space_is_the_unicode_property) {
  check_extension_rows({
      {"next line", "12 ext\u00855", ExtensionMatch{3, "5"}},
      {"vertical tab", "12 ext\v5", ExtensionMatch{3, "5"}},
      {"no-break space", "12 доб.\u00A05", ExtensionMatch{3, "5"}},
      {"ideographic space after the digits", "12 # 5\u3000", ExtensionMatch{3, "5"}},
      {"zero width space is not white space", "12 ext\u200B5", std::nullopt},
  });
}

// In "1 x 2 x 3" the first marker fails because another "x" follows its digit, so the search moves
// on to offset 6. In "1 x 2;x 3" the first marker succeeds at 2, since ";x 3" counts as its tail.
TEST(find_extension, case_folds_markers_and_searches_leftmost_first) {
  check_extension_rows({
      {"long s folds to s", "12 EXTENſION 5", ExtensionMatch{3, "5"}},
      {"old cyrillic de folds to de", "12 \u1C81об 5", ExtensionMatch{3, "5"}},
      {"ext is found before its x", "1 ext 2", ExtensionMatch{2, "2"}},
      {";ext= is found before ext", "1;ext=5", ExtensionMatch{1, "5"}},
      {"leftmost marker that reaches the end", "1 x 2 x 3", ExtensionMatch{6, "3"}},
      {"earlier marker swallowing a later one", "1 x 2;x 3", ExtensionMatch{2, "2"}},
  });
}

// The "e" needs a digit before it, with at most one dot or comma between, and a digit after it,
// with at most one sign between. Digits of other scripts count here, unlike in an extension.
TEST(has_exponent, finds_scientific_notation_anywhere) {
  const struct {
    const char* name;
    std::string_view text;
    bool want;
  } rows[] = {
      {"spreadsheet phone", "7.9123456789E+10", true},
      {"comma decimal", "7,9123E+10", true},
      {"plain", "12e5", true},
      {"negative exponent", "1E-3", true},
      {"dot right before the e", "1.e5", true},
      {"comma right before the e", "1,E+5", true},
      {"inside other text", "tel 1,5E+10 mobile", true},
      {"arabic-indic digits", "\u0661\u0662e\u0665", true},
      {"fullwidth digits", "\uFF11e\uFF15", true},
      {"no digit before the e", "e5", false},
      {"no digit after the e", "12e", false},
      {"space before the e", "12 e5", false},
      {"a sign between digit and e", "12-e5", false},
      {"ordinary phone", "+7 (912) 345-67-89", false},
      {"letter e in a word", "tel. 555 0100", false},
      {"greek epsilon is not e", "12\u03B55", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(has_exponent(r.text), r.want);
  }
}

TEST(phone_parts, first_use_from_several_threads_gives_the_same_answers) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the vector is not resized while they run, so no
  // lock is needed.
  std::vector<int> good(8, 0);
  for (std::size_t t = 0; t < good.size(); ++t) {
    threads.emplace_back([&good, t] {
      for (int i = 0; i < 200; ++i) {
        const auto found = find_extension("+7 912 доб. 123");
        if (found && found->start == 7 && found->digits == "123" && has_exponent("1E+5")) ++good[t];
      }
    });
  }
  // Joining comes before the counts are read, and destroying a thread that is still joinable would
  // terminate the program.
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < good.size(); ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(good[t], 200);
  }
}

namespace {

// The two patterns as the regular-expression engine reads them, the reference for ASCII text,
// which the module matches without that engine.
class ReferencePatterns {
 public:
  // Group 1 of the first pattern is the digits. A word marker may take a dot, then white space
  // around one "=" or ":", so "1 ext. = 5 ;a" matches at 2 with "5". The \z accepts only the very
  // end, where "$" would also match before a final line feed.
  ReferencePatterns()
      : extension_(
            compile(R"((?i)(?:;ext=|(?:доб(?:авочный)?|ext(?:ension)?|durchwahl|anexo|x)\.?)"
                    R"([\p{White_Space}]*[=:]?[\p{White_Space}]*|#[\p{White_Space}]*)([0-9]+))"
                    R"([\p{White_Space}]*(?:;[^\n]*)?\z)")),
        exponent_(compile(R"((?i)\d[.,]?\d*e[+-]?\d+)")) {}

  std::optional<ExtensionMatch> extension(const std::string& text) const {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so the string must be declared first
    // and outlive the matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(extension_->matcher(input, status));
    // The status is tested before the pointer is used, because a failed call may leave no matcher.
    if (U_FAILURE(status) || !m->find(status)) return std::nullopt;
    // ASCII text: UTF-16 offsets are byte offsets.
    const auto start = static_cast<std::size_t>(m->start(status));
    const auto from = static_cast<std::size_t>(m->start(1, status));
    const auto to = static_cast<std::size_t>(m->end(1, status));
    return ExtensionMatch{start, text.substr(from, to - from)};
  }

  bool exponent(const std::string& text) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> m(exponent_->matcher(input, status));
    return U_SUCCESS(status) && m->find(status);
  }

 private:
  // EXPECT is used because the fatal assertions of GoogleTest need a function returning void. The
  // source is converted from UTF-8 as it holds Cyrillic letters.
  static std::unique_ptr<icu::RegexPattern> compile(const char* source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, error, status));
    EXPECT_TRUE(U_SUCCESS(status));
    return pattern;
  }

  std::unique_ptr<icu::RegexPattern> extension_;
  std::unique_ptr<icu::RegexPattern> exponent_;
};

}  // namespace

TEST(phone_parts, ascii_texts_match_as_the_regular_expressions_do) {
  const ReferencePatterns reference;
  // Pieces that make markers, near-markers, tails and exponents likely.
  const std::vector<std::string> pieces = {
      "0",       "7",     "12",    "555",       " ",         "\t",    "\n",        "\v",   "\r",
      ";",       "=",     ":",     ".",         ",",         "#",     "+",         "-",    "e",
      "E",       "x",     "X",     "a",         "ext",       "EXT",   "extension", "Ext.", "ex",
      "tension", ";ext=", ";EXT=", "durchwahl", "DurchWahl", "durch", "anexo",     "anex", "tel",
      "(",       ")",     "/",     "1E+5",      "7.9",       "e-",    "o",         "n"};
  // The fixed seed gives the same texts on each run, so a failure can be reproduced.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  const auto next = [&](std::size_t bound) {
    // The multiplication wraps modulo 2^64 by design. The upper bits are used because the low bits
    // of such a generator repeat after short periods.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((state >> 33) % bound);
  };
  int matched = 0;
  int exponents = 0;
  for (int n = 0; n < 100000; ++n) {
    std::string text;
    const std::size_t count = 1 + next(8);
    // Pieces can join into a marker, as "ex" and "tension" make "extension".
    for (std::size_t k = 0; k < count; ++k) text += pieces[next(pieces.size())];
    SCOPED_TRACE(text);
    const auto want = reference.extension(text);
    // A fatal check stops at the first differing text, which the trace prints.
    ASSERT_EQ(find_extension(text), want);
    const bool exponent = reference.exponent(text);
    ASSERT_EQ(has_exponent(text), exponent);
    matched += want.has_value();
    exponents += exponent;
  }
  // The generated texts reach both answers of both patterns often.
  EXPECT_GT(matched, 2000);
  EXPECT_GT(exponents, 5000);
}
