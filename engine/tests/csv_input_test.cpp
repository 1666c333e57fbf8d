/*
 * Pins down how CSV bytes become rows: choice of delimiter, quoting, encodings, cell cleaning and
 * the limits on rows, columns and cell length. The early tests go through read_csv, which takes
 * raw file bytes; the later ones call read_csv_text with a thread count and demand the same rows
 * or the same error however the text is divided. Helpers that unwrap a result report a failed read
 * and return no rows, so a test continues to its next case. Random inputs use fixed seeds, which
 * makes a failing round repeatable.
 */
#include "engine/csv_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

// Opens in binary mode so that line breaks and non-UTF-8 bytes reach the reader unchanged. A file
// that cannot be opened is reported by name and read as empty.
std::string load(const std::string& name) {
  std::ifstream in(std::string(LUMARO_TEST_DATA) + "/csv/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// For tests that expect success. An error is recorded as a failure before the empty list is
// returned, so even a test that wants no rows cannot mistake an error for that.
std::vector<Row> read_ok(std::string_view bytes) {
  auto rows = read_csv(bytes);
  if (!rows) {
    ADD_FAILURE() << rows.error().message();
    return {};
  }
  return *rows;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Counts the candidates in the line and takes the most frequent: two semicolons beat one comma. On
// a tie the comma goes before the semicolon and the semicolon before the tab, and a line with none
// gives a comma. Quotes are not respected, so the two commas inside the quoted field of the last
// case outvote the semicolon outside it.
TEST(detect_delimiter, most_frequent_with_ties_to_comma_then_semicolon) {
  const struct {
    const char* line;
    char want;
  } rows[] = {{"Name;Phone;Email,Work", ';'},
              {"a,b;c", ','},
              {"Name", ','},
              {"", ','},
              {"a\tb\tc;d", '\t'},
              {"a;b\tc", ';'},
              {"a\tb,c", ','},
              {"\"x,y,z\";b", ','}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(detect_delimiter(r.line), r.want);
  }
}

// A quote opens a quoted field only as the field's very first character; after a space or a letter
// it is ordinary text. Once the closing quote has passed, the rest of the field is taken
// literally, further quotes included, so "x" y"z" reads as x y"z". Inside quotes, each kind of
// line break becomes a single line feed.
TEST(read_csv, dialect) {
  const struct {
    const char* name;
    // Held as std::string because one case contains a NUL. That case passes its length of 15
    // explicitly; built from the bare literal, the text would end at the NUL.
    std::string text;
    std::vector<Row> want;
  } rows[] = {
      {"quoted delimiter", "a;\"b;c\";d", {{"a", "b;c", "d"}}},
      {"doubled quote", "a;\"x\"\"y\"", {{"a", "x\"y"}}},
      {"text after the closing quote", "a;\"x\"y;z", {{"a", "xy", "z"}}},
      {"text after the closing quote kept unchanged", "a;\"x\" y\"z\";w", {{"a", "x y\"z\"", "w"}}},
      {"quote inside an unquoted field", "a;b\"c;d", {{"a", "b\"c", "d"}}},
      {"quote after leading space is ordinary", "a; \"b;c\"", {{"a", "\"b", "c\""}}},
      {"empty quoted field", "\"\";x;", {{"", "x", ""}}},
      {"quoted fields that begin with two quotes",
       "\"\"\"hi\"\"\";\"\"x;\"\"\n\"\"",
       {{"\"hi\"", "x", ""}}},
      {"quoted line break", "a;\"line 1\nline 2\"\nb;c", {{"a", "line 1\nline 2"}, {"b", "c"}}},
      {"quoted CR LF and lone CR become LF",
       "a;\"1\r\n2\r3\"\r\nb;c",
       {{"a", "1\n2\n3"}, {"b", "c"}}},
      {"unclosed quote runs to the end", "a;\"b;c\nd;e", {{"a", "b;c\nd;e"}}},
      {"lone CR ends a record", "a;b\rc;d", {{"a", "b"}, {"c", "d"}}},
      {"blank and white-space lines skipped", " ; ;\n\n\r\n; x ;\n  \n", {{"", "x", ""}}},
      {"rows keep their lengths", "a\nb,c,d\ne,f\n", {{"a"}, {"b", "c", "d"}, {"e", "f"}}},
      {"cells trimmed, NUL and CR dropped",
       std::string("  a\0b ;\"c\rd\"  \n", 15),
       {{"ab", "c\nd"}}},
      {"the first line decides the delimiter",
       "Name;\"Phone, work, home\"\nIvan;123",
       {{"Name;\"Phone", "work", "home\""}, {"Ivan;123"}}},
      {"tab delimiter", "a\tb,c\td", {{"a", "b,c", "d"}}},
      {"first line stays a row", "Name,Phone\nAnn,1", {{"Name", "Phone"}, {"Ann", "1"}}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(read_ok(r.text), r.want);
  }
}

TEST(read_csv, a_delimiter_or_line_feed_ends_a_long_field_wherever_it_falls) {
  // Slides the breaks across offsets, to catch a scan that misses one at some position. The first
  // delimiter moves from offset 1 to 19 and the second line feed from 41 down to 23, while the
  // first line feed stays at 21.
  for (std::size_t at = 1; at < 20; ++at) {
    SCOPED_TRACE(at);
    const std::string first(at, 'a');
    const std::string second(20 - at, 'b');
    auto rows = read_csv(first + ";" + second + "\n" + second + "\n" + first + ";" + first);
    ASSERT_TRUE(rows) << rows.error().message();
    EXPECT_EQ(*rows, (std::vector<Row>{{first, second}, {second}, {first, first}}));
  }
}

// The cap counts characters, not bytes: the Cyrillic letter takes two bytes in UTF-8, so its cell
// shrinks from 12000 bytes to 10000 and is never cut inside a letter. The second cell, one
// character over, shows that quoted fields obey the same cap.
TEST(read_csv, cells_are_cut_to_5000_characters) {
  const auto rows = read_ok(repeat("ж", 6000) + ";\"" + repeat("x", 5001) + "\"");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{repeat("ж", 5000), repeat("x", 5000)}));
}

// Whatever the encoding of the file, cells come back as UTF-8, and a byte order mark must not
// stick to the first cell.
TEST(read_csv, encodings_of_real_files) {
  const struct {
    const char* file;
    std::vector<Row> want;
  } rows[] = {
      {"windows1251.csv", {{"Имя", "Телефон"}, {"Иван Петров", "+7 912 345-67-89"}}},
      {"utf16le_tabs.csv",
       {{"Name", "Phone", "E-mail"}, {"Jürgen Groß", "+49 30 1234567", "j@example.de"}}},
      {"utf8_bom.csv", {{"Имя", "Email"}, {"Анна", "anna@example.ru"}}},
      // One stray byte makes the whole file windows-1251, so its UTF-8 Cyrillic turns to mojibake.
      {"utf8_one_bad_byte.csv", {{"Р\u0098РјСЏ", "РўРµР»РµС„РѕРЅ"}, {"IvanА", "1"}}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    EXPECT_EQ(read_ok(load(r.file)), r.want);
  }
}

TEST(read_csv, row_limit_counts_kept_rows_only) {
  // 10001 rows (a header and 10000 data rows) read, blank lines not counted; one more fails.
  std::string text;
  // Each pass adds one kept row and one record of empty cells, so 20002 records are read while
  // only 10001 count.
  for (int i = 0; i < 10001; ++i) text += "name " + std::to_string(i) + ";1\n;\n";
  const auto rows = read_ok(text);
  ASSERT_EQ(rows.size(), 10001u);
  EXPECT_EQ(rows.back(), (Row{"name 10000", "1"}));

  const auto over = read_csv(text + "one more;2\n");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), ErrorKind::TooManyRows);
  // The error carries the limit on data rows, 10000, although 10001 rows are accepted because one
  // of them may be a header.
  EXPECT_EQ(over.error().limit(), MAX_CSV_ROWS);
  EXPECT_EQ(over.error().message(), "too many rows (maximum 10000)");
}

TEST(read_csv, a_row_over_256_cells_fails_after_the_row_limit) {
  // Puts the only value in the last cell, after cells - 1 commas, so the row is not blank and its
  // width is exactly the number asked for.
  const auto wide = [](std::size_t cells) { return std::string(cells - 1, ',') + "x\n"; };
  EXPECT_EQ(read_ok("a\n" + wide(256)).back().size(), 256u);
  // Blank cells past the limit do not make a row too wide when the row is blank.
  EXPECT_EQ(read_ok("a\n" + std::string(1000, ',') + "\n"), (std::vector<Row>{{"a"}}));

  const struct {
    const char* name;
    // The leading x in the second case is what makes it fail: the same run of commas without a
    // value would be a blank row and simply be dropped.
    std::string text;
  } too_wide[] = {{"257 cells", "a\n" + wide(257) + "b\n"},
                  {"a value, then 8 MB of delimiters", "x" + std::string(8u << 20, ',')}};
  for (const auto& r : too_wide) {
    SCOPED_TRACE(r.name);
    const auto got = read_csv(r.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), ErrorKind::TooManyColumns);
    EXPECT_EQ(got.error().message(), "invalid input: too many columns (maximum 256)");
  }

  // The too-wide row comes first, yet with the 10001 rows after it the total is 10002, one over
  // the limit. The row limit is the error reported, so a wide row cannot end the read before the
  // rows are counted.
  std::string many = wide(300);
  for (int i = 0; i < 10001; ++i) many += "row;1\n";
  const auto over = read_csv(many);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), ErrorKind::TooManyRows);
}

// Input without a single value is a success with no rows, not an error. This holds for width as
// well: the last case is one row of over a million empty cells, and being blank it never counts as
// too wide.
TEST(read_csv, hostile_input_gives_no_rows) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {{"empty", ""},
              {"one unclosed quote", "\""},
              {"only blank lines", "\n\r\n\r\r  \n\t\n"},
              {"lone CR", "\r"},
              {"NUL bytes", "\0\0\0\n\0"s},
              {"NUL bytes in UTF-16", "\xFF\xFE\0\0\0\0"s},
              {"UTF-16 mark alone", "\xFF\xFE"},
              {"8 MB of delimiters", std::string(8u << 20, ';')},
              {"8 MB of line breaks", std::string(8u << 20, '\r')},
              {"4 MB of empty quoted fields", repeat("\"\",", (4u << 20) / 3)}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(read_ok(r.bytes), std::vector<Row>{});
  }
}

TEST(read_csv, random_bytes_give_clean_rows) {
  // Every returned cell is valid UTF-8, cleaned and capped, and every row has a value.
  std::mt19937 random(20261222);
  // Besides the characters with a meaning in CSV, the bytes allow valid and broken UTF-8: D0 96
  // together form one Cyrillic letter, FF FE at the start is a UTF-16 mark, and EF begins a
  // sequence that the other bytes cannot complete.
  const char alphabet[] = {'"', ',',  ';',    '\t',   '\r',   '\n',   ' ',
                           'a', '\0', '\xD0', '\x96', '\xFF', '\xFE', '\xEF'};
  for (int round = 0; round < 300; ++round) {
    std::string bytes(random() % 400, ' ');
    for (char& c : bytes) c = alphabet[random() % sizeof alphabet];
    SCOPED_TRACE(round);
    const auto rows = read_ok(bytes);
    for (const Row& row : rows) {
      bool has_value = false;
      for (const std::string_view cell : row) {
        ASSERT_TRUE(text::is_valid_utf8(cell));
        // The explicit length of 2 puts the NUL in the searched set; without it only CR would be
        // looked for.
        ASSERT_EQ(cell.find_first_of(std::string("\r\0", 2)), std::string::npos);
        ASSERT_EQ(text::trim(cell), cell);
        has_value = has_value || !cell.empty();
      }
      ASSERT_TRUE(has_value);
    }
  }
}

}  // namespace
}  // namespace lumaro

namespace lumaro {
namespace {

// The first line always keeps its own delimiter. Later lines switch to another when most of them
// agree on it and their cell count fits the header: at least the cells up to its last value, at
// most its cells in all. In the first case that range is 5 to 12, and the tab lines have 5.
// Otherwise they keep the first delimiter, and a line without it stays one cell.
TEST(read_csv, lines_after_a_first_line_of_another_delimiter) {
  const std::string many_singles = "a,b\n" + repeat("x\ty\n", 120);
  const struct {
    const char* name;
    std::string text;
    std::vector<Row> want;
  } rows[] = {
      {"a comma header over tab lines, trailing commas not counted",
       "1,1,1,1,1@host.invalid,,,,,,,\n2\t2\t2\t2\t2@host.invalid\n3\t3\t3\t3\t3@host.invalid\n",
       {{"1", "1", "1", "1", "1@host.invalid", "", "", "", "", "", "", ""},
        {"2", "2", "2", "2", "2@host.invalid"},
        {"3", "3", "3", "3", "3@host.invalid"}}},
      {"a semicolon header over comma lines",
       "Name;Phone;Email\nAnn,+1 555 0100,a@x.de\n\nBob,+1 555 0200,b@x.de\n",
       {{"Name", "Phone", "Email"},
        {"Ann", "+1 555 0100", "a@x.de"},
        {"Bob", "+1 555 0200", "b@x.de"}}},
      {"fewer cells than the header has up to its last value: no mend",
       "a,b,c\nx\ty\nz\tw\n",
       {{"a", "b", "c"}, {"x\ty"}, {"z\tw"}}},
      {"more cells than the header has in all: no mend",
       "a,b\nx\ty\tz\nu\tv\tw\n",
       {{"a", "b"}, {"x\ty\tz"}, {"u\tv\tw"}}},
      {"one line of another delimiter among agreeing lines: no mend",
       "a,b\nx,y\nu\tv\nz,w\n",
       {{"a", "b"}, {"x", "y"}, {"u\tv"}, {"z", "w"}}},
      {"a single-column file: no mend",
       "Email\na@x.de\nb@x.de\n",
       {{"Email"}, {"a@x.de"}, {"b@x.de"}}},
      {"quoted delimiters in the later lines do not count",
       "a,b\n\"x\ty\"\n\"u\tv\"\n",
       {{"a", "b"}, {"x\ty"}, {"u\tv"}}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(read_ok(r.text), r.want);
  }
  // Only the first hundred lines after the first are looked at: a hundred single cells are
  // "most", whatever follows.
  const auto mended = read_ok(many_singles + repeat("p,q\n", 150));
  // One header, 120 tab lines and 150 comma lines make 271 rows. Over the whole text the comma
  // lines are the majority, so the tab winning shows that the lines past the first hundred had no
  // vote, and the final p,q stays a single cell.
  ASSERT_EQ(mended.size(), 271u);
  EXPECT_EQ(mended[1], (Row{"x", "y"}));
  EXPECT_EQ(mended[270], (Row{"p,q"}));
}

}  // namespace
}  // namespace lumaro

namespace lumaro {
namespace {

// Thread counts that cut a text at a few places, at many, and after nearly every line.
constexpr std::size_t THREAD_COUNTS[] = {1, 2, 3, 4, 7, 16, 1000};

// Takes the text by value because read_csv_text is handed it by move. Callers that loop over
// thread counts pass a fresh copy each time and keep their original.
std::vector<Row> read_ok_on(std::string text, std::size_t threads) {
  auto rows = read_csv_text(std::move(text), threads);
  if (!rows) {
    ADD_FAILURE() << rows.error().message();
    return {};
  }
  return *rows;
}

// A CSV whose records come in many forms, most of them several lines long, with the rows it
// gives: quoted fields holding line feeds (one of them a hundred lines that split like
// records), doubled quotes, blank lines and records, formula guards, NULs and CR LF breaks.
struct Sample {
  std::string text;
  std::vector<Row> rows;
};

// Writes each record and the row it must give side by side, so the expectation does not come from
// the reader under test. For 4000 records, the 572 of the blank kind add no row, which leaves 3428
// rows and the header, well under the row limit.
Sample records_of_every_form(std::size_t records) {
  using namespace std::string_literals;
  Sample s{"Name;Note;Phone\r\n", {{"Name", "Note", "Phone"}}};
  for (std::size_t i = 0; i < records; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 7) {
      case 0:
        s.text += "Ann " + n + ";\"two\nlines " + n + "\";+7 916\n";
        s.rows.push_back({"Ann " + n, "two\nlines " + n, "+7 916"});
        break;
      case 1:
        // Four blank records in four forms: an empty line, bare delimiters, spaces, and an empty
        // quoted field. Nothing is added to the expected rows.
        s.text += "\n;;\r\n  \n\"\";\n";
        break;
      case 2:
        // Doubled quotes stand on both sides of the line break and right before the closing quote.
        // For record 2 the value is say "hi", a line feed, then "2" with its quotes.
        s.text += "\"say \"\"hi\"\"\n\"\"" + n + "\"\"\";" + n + "\n";
        s.rows.push_back({"say \"hi\"\n\"" + n + "\"", n});
        break;
      case 3:
        // A hundred quoted lines, each of which would look like a record of its own to a reader
        // starting in the middle. The value has 100 * 5 + 1 = 501 characters, so the cell cap does
        // not touch it.
        s.text += "\"" + repeat("x;\"\"y\n", 100) + "z\";end " + n + "\n";
        s.rows.push_back({repeat("x;\"y\n", 100) + "z", "end " + n});
        break;
      case 4:
        s.text += ";;value " + n + ";;\n";
        s.rows.push_back({"", "", "value " + n, "", ""});
        break;
      case 5:
        // Three cleanings in one record: the guarding apostrophe before = is removed, the NUL is
        // dropped, and a quoted field holding only a line feed is trimmed to nothing. The s suffix
        // keeps the text after the NUL.
        s.text += "'=1+2;N\0UL "s + n + ";\"\n\"\n";
        s.rows.push_back({"=1+2", "NUL " + n, ""});
        break;
      default:
        s.text += "\"open\n;" + n + "\"\"\";\"" + n + "\"\r\n";
        s.rows.push_back({"open\n;" + n + "\"", n});
    }
  }
  return s;
}

// The first row that differs, so that a failure names one row, not thousands.
void expect_rows(const std::vector<Row>& got, const std::vector<Row>& want) {
  // The form with both end iterators stops at the shorter list, so lists of different lengths are
  // compared without reading past either. They are equal only when both ends are reached.
  const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  if (differ.first == got.end() && differ.second == want.end()) return;
  ADD_FAILURE() << "row " << differ.first - got.begin() << " of " << got.size() << " differs ("
                << want.size() << " wanted)";
}

TEST(read_csv_text, records_across_the_cuts_give_the_same_rows_on_any_number_of_threads) {
  const Sample sample = records_of_every_form(4000);
  ASSERT_GT(sample.text.size(), 256u << 10);  // large enough to be split by default too
  expect_rows(read_ok(sample.text), sample.rows);
  for (const std::size_t threads : THREAD_COUNTS) {
    SCOPED_TRACE(threads);
    expect_rows(read_ok_on(sample.text, threads), sample.rows);
  }
  // One quoted field over the whole text but its first line: every piece but the first
  // starts inside it.
  const std::string inside = repeat("a;b;c\n\"\"", 20000);
  for (const std::size_t threads : THREAD_COUNTS) {
    SCOPED_TRACE(threads);
    // Each 8-byte piece becomes 7 characters once its doubled quote is reduced to one. 715 pieces
    // give 5005 characters, just enough to cut the expected cell at the cap of 5000.
    expect_rows(
        read_ok_on("Name;Note\n\"" + inside + "\";end\n\nlast;row", threads),
        {{"Name", "Note"}, {repeat("a;b;c\n\"", 715).substr(0, 5000), "end"}, {"last", "row"}});
  }
  // A comma header over tab-separated lines: every piece splits its lines at the tab.
  std::vector<Row> mended{{"First", "Last", "Phone"}};
  // Fills only the new places, so the header stays first and 3000 equal rows follow it.
  mended.resize(3001, {"Ann", "Lee Jr.", "+1"});
  for (const std::size_t threads : THREAD_COUNTS) {
    SCOPED_TRACE(threads);
    expect_rows(read_ok_on("First,Last,Phone\n" + repeat("Ann\tLee Jr.\t+1\n", 3000), threads),
                mended);
  }
  // The same, the first record running over many lines: where it crosses a cut, it is read
  // again at its own delimiter.
  const std::string lines = repeat("x\ty\tz\n", 200);
  // The 200 quoted lines are tab-separated just like the real rows after them, but belong to one
  // header cell of 2 + 1200 + 3 = 1205 characters, whose tabs must survive.
  std::vector<Row> first_long{{"a", "b", "c\n" + lines + "end"}};
  first_long.resize(201, {"p", "q", "r"});
  for (const std::size_t threads : THREAD_COUNTS) {
    SCOPED_TRACE(threads);
    expect_rows(read_ok_on("a,b,\"c\n" + lines + "end\"\n" + repeat("p\tq\tr\n", 200), threads),
                first_long);
  }
}

TEST(read_csv_text, random_text_gives_the_same_rows_or_error_on_any_number_of_threads) {
  std::mt19937 random(20261225);
  // Quotes and line feeds are listed more than once to make them frequent, so that many fields
  // span lines and a cut often falls inside quotes.
  const char alphabet[] = {'"', '"', ';', ',', '\n', '\n', '\n', 'a', ' ', '\0'};
  for (int round = 0; round < 200; ++round) {
    std::string text(random() % 3000, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    SCOPED_TRACE(round);
    // The single-thread result is the reference, because random text has no expectation written by
    // hand. With at most 2999 bytes, 64 threads leave fewer than 47 bytes each on average, shorter
    // than many records.
    const auto one = read_csv_text(text, 1);
    ASSERT_TRUE(one);
    for (const std::size_t threads : {2, 3, 7, 64}) {
      SCOPED_TRACE(threads);
      const auto got = read_csv_text(text, threads);
      ASSERT_TRUE(got);
      expect_rows(*got, *one);
    }
  }
}

// A text of `rows` kept rows, each followed by a blank line.
std::string kept_rows(std::size_t rows) {
  std::string text;
  // Names count from 0, so the last of 10001 rows is "name 10000", the value the limit test
  // expects by default.
  for (std::size_t i = 0; i < rows; ++i) text += "name " + std::to_string(i) + ";1\n;\n";
  return text;
}

// Which error wins must not depend on which thread meets its problem first: too many rows beats a
// too-wide row in either order, and the width error appears only when the row count is within the
// limit.
TEST(read_csv_text, the_row_limit_and_a_too_wide_row_fail_alike_on_any_number_of_threads) {
  const std::string wide = std::string(300, ';') + "x\n";
  // Quoted lines that split like rows, more of them than the limit and wider than it: only
  // the one record they are part of counts.
  const std::string rows_in_quotes = "\"" + repeat("p;q\n" + wide, 6000) + "\";quoted\n";
  const struct {
    const char* name;
    std::string text;
    // A nonzero count also means that want_error is not looked at, so successful cases leave it as
    // {}.
    std::size_t want_rows;  // 0 where the read fails
    ErrorKind want_error;
    // Differs where kept_rows is used twice, since the second call numbers from 0 again: 5000
    // rows, the quoted record and 5000 more make 10001, and the last is "name 4999".
    const char* want_last = "name 10000";
  } cases[] = {
      {"10001 kept rows", kept_rows(MAX_CSV_ROWS + 1), MAX_CSV_ROWS + 1, {}},
      {"one more", kept_rows(MAX_CSV_ROWS + 2), 0, ErrorKind::TooManyRows},
      {"a too-wide row near the end", kept_rows(9000) + wide + "last;1\n", 0,
       ErrorKind::TooManyColumns},
      {"a too-wide row first, then one row too many", wide + kept_rows(MAX_CSV_ROWS + 1), 0,
       ErrorKind::TooManyRows},
      {"one row too many, then a too-wide row", kept_rows(MAX_CSV_ROWS + 2) + wide, 0,
       ErrorKind::TooManyRows},
      {"rows in quotes, within the limit",
       kept_rows(5000) + rows_in_quotes + kept_rows(MAX_CSV_ROWS - 5000),
       MAX_CSV_ROWS + 1,
       {},
       "name 4999"},
      {"rows in quotes, one row too many",
       kept_rows(5000) + rows_in_quotes + kept_rows(MAX_CSV_ROWS - 4999), 0,
       ErrorKind::TooManyRows},
      {"three million tiny rows", repeat("x\n", 3'000'000), 0, ErrorKind::TooManyRows},
  };
  for (const auto& c : cases) {
    for (const std::size_t threads : THREAD_COUNTS) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads));
      const auto got = read_csv_text(c.text, threads);
      if (c.want_rows != 0) {
        ASSERT_TRUE(got) << got.error().message();
        ASSERT_EQ(got->size(), c.want_rows);
        EXPECT_EQ(got->front(), (Row{"name 0", "1"}));
        EXPECT_EQ(got->back(), (Row{c.want_last, "1"}));
        continue;
      }
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind(), c.want_error);
      EXPECT_EQ(got.error().message(), c.want_error == ErrorKind::TooManyRows
                                           ? "too many rows (maximum 10000)"
                                           : "invalid input: too many columns (maximum 256)");
    }
  }
}

}  // namespace
}  // namespace lumaro
