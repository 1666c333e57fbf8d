/*
 * Builds small OpenDocument spreadsheets in memory and checks the cells, limits and error messages
 * that come back from opening and reading them. The helpers nest: table wraps rows, content wraps
 * tables in a whole XML document, package zips that with a mimetype entry, and read_first opens
 * the bytes and reads sheet 0. Two tests compare stored fixture files with a saved grid instead. A
 * range starts at the first filled row and column, so expected indexes are not sheet addresses,
 * while error messages do name sheet cells such as B1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/child_usage.hpp"
#include "engine/tests/workbook_grid.hpp"
#include "engine/tests/zip_fixture.hpp"
#include "engine/workbook/workbook.hpp"

namespace lumaro::workbook {
namespace {

using fixture::Member;
using testing::expect_error;

std::string content(const std::string& tables) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
         "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">"
         "<office:body><office:spreadsheet>" +
         tables + "</office:spreadsheet></office:body></office:document-content>";
}

// The name is pasted into the attribute as it stands, so it must hold no quote or markup. The
// column element declares 1024 columns, yet a single filled cell is expected to give a width of 1:
// declared columns alone must not widen the range.
std::string table(const std::string& name, const std::string& rows) {
  return "<table:table table:name=\"" + name +
         "\"><table:table-column table:number-columns-repeated=\"1024\"/>" + rows +
         "</table:table>";
}

// The mimetype entry goes ahead of content.xml; the damaged-package test replaces its default with
// the type of a text document to see that refused.
std::string package(
    const std::string& content_xml,
    const std::string& mimetype = "application/vnd.oasis.opendocument.spreadsheet") {
  return fixture::make_zip({{"mimetype", mimetype}, {"content.xml", content_xml}});
}

// An error from opening is passed on as the error of the read, so expect_error can check one
// result no matter which of the two steps refused the bytes.
Result<SheetRange> read_first(const std::string& bytes, const RangeLimits& limits = {}) {
  auto book = open_ods(bytes);
  if (!book) return book.error();
  return (*book)->read_range(0, limits);
}

// Opens a cell and its first paragraph, which END_CELL closes again. Both are plain pointers, so a
// concatenation has to begin with a std::string; adding a pointer to a literal would not compile.
const char* const STRING_CELL = "<table:table-cell office:value-type=\"string\"><text:p>";
const char* const END_CELL = "</text:p></table:table-cell>";

TEST(ods_reader, fixtures_read_as_their_producer_shows_them) {
  for (const char* name :
       {"features-libreoffice.ods", "limits-libreoffice.ods", "limits-sheetjs.ods"}) {
    SCOPED_TRACE(name);
    // A fatal assertion inside the helper would only leave the helper; the wrapper ends this test
    // too, so the remaining fixtures are then not read.
    ASSERT_NO_FATAL_FAILURE(testing::expect_fixture_matches_grid(open_ods, name));
  }
}

// SheetJS writes dates as numbers and errors as plain empty cells, unlike the grid it reports
// for its own ODS file; everything else matches.
TEST(ods_reader, sheetjs_fixture_keeps_its_stored_values) {
  const std::string bytes = testing::read_file(testing::workbook_path("features-sheetjs.ods"));
  auto book = open_ods(bytes);
  ASSERT_TRUE(book.has_value()) << book.error().message();
  auto grid = testing::load_grid("features-sheetjs.ods");
  auto range = (*book)->read_range(0, {});
  ASSERT_TRUE(range.has_value()) << range.error().message();
  // Row keys also index range->rows below, so 5 to 7 are the sixth to eighth rows. The "*"
  // excludes only their second column; the rest of each row is still compared.
  for (auto& [row, cells] : grid[0].listed) {
    if (row >= 5 && row <= 7) cells[1] = "*";
  }
  ASSERT_EQ(range->rows.size(), grid[0].rows);
  for (const auto& [row, cells] : grid[0].listed) {
    SCOPED_TRACE(row);
    // A listed row may be shorter than the grid is wide; the positions after its end are compared
    // too, against an empty string.
    for (std::size_t c = 0; c < grid[0].width; ++c) {
      const std::string want = c < cells.size() ? cells[c] : std::string();
      if (want == "*") continue;
      testing::expect_cell(range->rows[row][c], want);
    }
  }
}

TEST(ods_reader, paragraph_markup_becomes_the_cell_text) {
  // Each case is one cell, which the loop wraps in a one-row sheet. A text:s with text:c="3"
  // yields three spaces and one without a count yields a single space. Where an attribute should
  // win, the paragraph differs from it, so reading the wrong source would show.
  const struct {
    const char* name;
    std::string cell;
    std::string want;
  } rows[] = {
      {"paragraphs joined by LF", std::string(STRING_CELL) + "one</text:p><text:p>two" + END_CELL,
       "one\ntwo"},
      {"spaces, tab and line break",
       std::string(STRING_CELL) +
           "a<text:s text:c=\"3\"/>b<text:s/>c<text:tab/>d<text:line-break/>e" + END_CELL,
       "a   b c\td\ne"},
      {"spans and links descend",
       std::string(STRING_CELL) + "<text:span>Ив</text:span><text:a>ан</text:a>" + END_CELL,
       "Иван"},
      {"annotation left out",
       "<table:table-cell office:value-type=\"string\"><office:annotation><text:p>note</text:p>"
       "</office:annotation><text:p>shown</text:p></table:table-cell>",
       "shown"},
      {"string-value wins",
       "<table:table-cell office:value-type=\"string\" "
       "office:string-value=\"stored\"><text:p>shown</text:p></table:table-cell>",
       "stored"},
      {"no value type", "<table:table-cell><text:p>plain</text:p></table:table-cell>", "plain"},
      {"date keeps its ISO text",
       "<table:table-cell office:value-type=\"date\" "
       "office:date-value=\"2024-01-15\"><text:p>15.01.24</text:p></table:table-cell>",
       "2024-01-15"},
      {"time keeps its ISO text",
       "<table:table-cell office:value-type=\"time\" "
       "office:time-value=\"PT12H00M00S\"><text:p>12:00</text:p></table:table-cell>",
       "PT12H00M00S"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto range = read_first(
        package(content(table("S", "<table:table-row>" + r.cell + "</table:table-row>"))));
    ASSERT_TRUE(range.has_value()) << range.error().message();
    ASSERT_EQ(range->width, 1u);
    EXPECT_EQ(range->rows.at(0).at(0).kind, CellKind::Text);
    EXPECT_EQ(range->rows.at(0).at(0).text, r.want);
  }
}

TEST(ods_reader, typed_values_come_from_their_attributes) {
  // The shown texts differ from the stored numbers: 7,99E+10 has lost digits that 79991234567
  // keeps. The error cell also carries a float value of 0, so calcext:value-type has to take
  // precedence, with the paragraph supplying #DIV/0!.
  const std::string row =
      "<table:table-row>"
      "<table:table-cell office:value-type=\"float\" "
      "office:value=\"79991234567\"><text:p>7,99E+10</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"percentage\" "
      "office:value=\"0.5\"><text:p>50%</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"currency\" office:value=\"-42\"><text:p>-42 "
      "€</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"boolean\" "
      "office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>"
      "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"float\" office:value=\"0\" "
      "calcext:value-type=\"error\"><text:p>#DIV/0!</text:p></table:table-cell>"
      "<table:table-cell table:formula=\"of:=[.A1]\"/>"
      "</table:table-row>";
  auto range = read_first(package(content(table("S", row))));
  ASSERT_TRUE(range.has_value()) << range.error().message();
  // Six cells are written but five are expected: the formula without a value reads as empty, and
  // an empty cell at the end does not extend the range.
  ASSERT_EQ(range->width, 5u);
  const auto& cells = range->rows.at(0);
  EXPECT_TRUE(cells[0].kind == CellKind::Number && cells[0].number == 79991234567.0);
  EXPECT_TRUE(cells[1].kind == CellKind::Number && cells[1].number == 0.5);
  EXPECT_TRUE(cells[2].kind == CellKind::Number && cells[2].number == -42);
  EXPECT_TRUE(cells[3].kind == CellKind::Boolean && cells[3].boolean);
  EXPECT_TRUE(cells[4].kind == CellKind::Error && cells[4].text == "#DIV/0!");
}

TEST(ods_reader, attributes_are_known_by_their_namespace_not_their_prefix) {
  // These URIs must equal the ones bound in content(), since the cases give the same namespace a
  // second prefix and expect both spellings to mean one attribute.
  const std::string office = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
  const std::string table_ns = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
  // In the first case the width of 2 proves that t:number-columns-repeated was understood. In the
  // last, the cell rebinds office itself, so its value-type and the value "x" are foreign
  // attributes: no number is parsed, and the paragraph is read as text.
  const struct {
    const char* name;
    std::string cell;
    std::size_t width;
    std::string want;  // the first cell's text, or "=" and its number
  } rows[] = {
      {"other prefixes of the same namespaces",
       "<table:table-cell xmlns:o=\"" + office + "\" xmlns:t=\"" + table_ns +
           "\" t:number-columns-repeated=\"2\" o:value-type=\"float\" o:value=\"2\"/>",
       2, "=2"},
      {"the first of two spellings of one attribute counts",
       "<table:table-cell xmlns:o=\"" + office +
           "\" office:value-type=\"float\" o:value=\"5\" office:value=\"6\"/>",
       1, "=5"},
      {"a prefix bound to another namespace is no office attribute",
       "<table:table-cell office:value-type=\"string\" xmlns:x=\"urn:other\" "
       "x:string-value=\"hidden\"><text:p>shown</text:p></table:table-cell>",
       1, "shown"},
      {"the office prefix itself rebound on the cell",
       "<table:table-cell xmlns:office=\"urn:other\" office:value-type=\"float\" "
       "office:value=\"x\"><text:p>text</text:p></table:table-cell>",
       1, "text"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto range = read_first(
        package(content(table("S", "<table:table-row>" + r.cell + "</table:table-row>"))));
    ASSERT_TRUE(range.has_value()) << range.error().message();
    ASSERT_EQ(range->width, r.width);
    const auto& cell = range->rows.at(0).at(0);
    // A leading "=" selects the numeric check, so "=5" is compared as stod("5"); other
    // expectations are compared as text.
    if (r.want[0] == '=') {
      EXPECT_EQ(cell.kind, CellKind::Number);
      EXPECT_EQ(cell.number, std::stod(r.want.substr(1)));
    } else {
      EXPECT_EQ(cell.kind, CellKind::Text);
      EXPECT_EQ(cell.text, r.want);
    }
  }
}

TEST(ods_reader, repeats_and_merges_fill_the_range_they_cover) {
  // Sheet rows 1 and 2 are empty, row 3 holds the merge over C and D, rows 4 and 5 hold 7 in D and
  // E, row 6 has no cells, row 7 holds "end" in C, and a long empty run follows. C is the leftmost
  // filled column and E the rightmost.
  const std::string rows =
      "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
      "table:number-columns-repeated=\"1024\"/></table:table-row>"
      "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>"
      "<table:table-cell table:number-columns-spanned=\"2\" "
      "office:value-type=\"string\"><text:p>merged</text:p></table:table-cell>"
      "<table:covered-table-cell office:value-type=\"string\"><text:p>hidden under the "
      "merge</text:p></table:covered-table-cell>"
      "</table:table-row>"
      "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
      "table:number-columns-repeated=\"3\"/>"
      "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"float\" "
      "office:value=\"7\"/></table:table-row>"
      "<table:table-row/>"
      "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>" +
      std::string(STRING_CELL) + "end" + END_CELL +
      "</table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell "
      "table:number-columns-repeated=\"1024\"/></table:table-row>";
  auto range = read_first(package(content(table("S", rows))));
  ASSERT_TRUE(range.has_value()) << range.error().message();
  // The range starts at C3 and ends at E7.
  ASSERT_EQ(range->rows.size(), 5u);
  ASSERT_EQ(range->width, 3u);
  EXPECT_EQ(range->rows[0][0].text, "merged");
  // D3 is covered by the merge, so its own stored text must not appear. E3 is not written in the
  // XML at all; the row is padded to the width of the range.
  EXPECT_EQ(range->rows[0][1].kind, CellKind::Empty);
  EXPECT_EQ(range->rows[0][2].kind, CellKind::Empty);
  // Result rows 1 and 2 are sheet rows 4 and 5, both produced by one repeated row element; result
  // column 0 is C, which is empty there.
  for (std::size_t r : {1u, 2u}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(range->rows[r][0].kind, CellKind::Empty);
    EXPECT_EQ(range->rows[r][1].number, 7);
    EXPECT_EQ(range->rows[r][2].number, 7);
  }
  // Sheet row 6 lies between filled rows, so it keeps its place instead of being dropped.
  for (const auto& c : range->rows[3]) EXPECT_EQ(c.kind, CellKind::Empty);
  EXPECT_EQ(range->rows[4][0].text, "end");
}

TEST(ods_reader, a_billion_spaces_cost_nothing_and_clean_like_the_whole_text) {
  auto range = read_first(package(content(
      table("S", "<table:table-row>" + std::string(STRING_CELL) +
                     "a<text:s text:c=\"1000000000\"/>b" + END_CELL + "</table:table-row>"))));
  ASSERT_TRUE(range.has_value()) << range.error().message();
  // Cleaning cuts at 5000 characters, one "a" and 4999 spaces, so the "b" is not reached. Only the
  // cleaned form is compared, which leaves the reader free to store fewer spaces than the count
  // asks for.
  EXPECT_EQ(sanitize_text(range->rows.at(0).at(0).text, 5000), "a" + std::string(4999, ' '));
}

TEST(ods_reader, a_range_far_to_the_right_keeps_its_own_columns) {
  // Two runs of 2^32 empty columns put the values past any 32-bit column index.
  const std::string far = "<table:table-cell table:number-columns-repeated=\"4294967296\"/>";
  // The run is written twice, so "a" sits at zero-based column 8589934592, whose low 32 bits are
  // all zero; an index cut to 32 bits would land on the first column.
  const std::string rows = "<table:table-row>" + far + far + std::string(STRING_CELL) + "a" +
                           END_CELL + "<table:table-cell/>" + STRING_CELL + "b" + END_CELL +
                           "</table:table-row>";
  auto range = read_first(package(content(table("S", rows))));
  ASSERT_TRUE(range.has_value()) << range.error().message();
  // Width runs from the first filled column to the last: "a", one empty cell, "b". The empty
  // columns on the left do not count, otherwise the column limit would refuse this sheet.
  ASSERT_EQ(range->width, 3u);
  EXPECT_EQ(range->rows.at(0)[0].text, "a");
  EXPECT_EQ(range->rows.at(0)[1].kind, CellKind::Empty);
  EXPECT_EQ(range->rows.at(0)[2].text, "b");
}

TEST(ods_reader, sheets_list_in_order_and_each_reads_its_own_table) {
  const std::string bytes =
      package(content(table("Visible", "<table:table-row>" + std::string(STRING_CELL) + "one" +
                                           END_CELL + "</table:table-row>") +
                      table("Hidden", "<table:table-row>" + std::string(STRING_CELL) + "two" +
                                          END_CELL + "</table:table-row>") +
                      table("Empty", "")));
  auto book = open_ods(bytes);
  ASSERT_TRUE(book.has_value()) << book.error().message();
  EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Visible", "Hidden", "Empty"}));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);  // the first read may come from the opening walk, the second cannot
    auto first = (*book)->read_range(0, {});
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->rows.at(0).at(0).text, "one");
  }
  auto second = (*book)->read_range(1, {});
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(second->rows.at(0).at(0).text, "two");
  auto third = (*book)->read_range(2, {});
  ASSERT_TRUE(third.has_value()) << third.error().message();
  // A table without rows reads successfully as a range with no rows, not as an error.
  EXPECT_TRUE(third->rows.empty());
}

TEST(ods_reader, hostile_repeats_stop_at_the_limits_without_materialising_them) {
  const std::string filled = std::string(STRING_CELL) + "x" + END_CELL;
  // Rows count up to the last filled one: the sheet that is too wide, then too tall has 1 + 99999
  // + 1 = 100001 rows, and the row error wins although 300 columns were met first. The absurd
  // count exceeds 64 bits and must end as too many rows, not as an invalid count.
  const struct {
    const char* name;
    std::string rows;
    ErrorKind kind;
    std::string message;
  } rows[] = {
      {"1048576 repeated filled rows",
       "<table:table-row table:number-rows-repeated=\"1048576\">" + filled + "</table:table-row>",
       ErrorKind::TooManyRows, "too many rows (maximum 10000)"},
      {"10002 repeated rows",
       "<table:table-row table:number-rows-repeated=\"10002\">" + filled + "</table:table-row>",
       ErrorKind::TooManyRows, "too many rows (maximum 10000)"},
      {"16384 repeated filled columns",
       "<table:table-row><table:table-cell table:number-columns-repeated=\"16384\" "
       "office:value-type=\"float\" "
       "office:value=\"1\"/></table:table-row>",
       ErrorKind::TooManyColumns, "invalid input: too many columns (maximum 256)"},
      {"too wide, then too tall",
       "<table:table-row><table:table-cell table:number-columns-repeated=\"300\" "
       "office:value-type=\"float\" "
       "office:value=\"1\"/></table:table-row><table:table-row "
       "table:number-rows-repeated=\"99999\"/>"
       "<table:table-row>" +
           filled + "</table:table-row>",
       ErrorKind::TooManyRows, "too many rows (maximum 10000)"},
      {"absurd repeat count",
       "<table:table-row table:number-rows-repeated=\"99999999999999999999999\">" + filled +
           "</table:table-row>",
       ErrorKind::TooManyRows, "too many rows (maximum 10000)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    expect_error(read_first(package(content(table("S", r.rows)))), r.kind, r.message);
  }
  // 10001 repeated rows are exactly the limit.
  auto full = read_first(
      package(content(table("S", "<table:table-row table:number-rows-repeated=\"10001\">" + filled +
                                     "</table:table-row>"))));
  ASSERT_TRUE(full.has_value()) << full.error().message();
  // One row more is refused in the table above, so 10001 is the last count that reads, even though
  // the message names 10000 as the maximum.
  EXPECT_EQ(full->rows.size(), 10001u);
  // Other limits read the first sheet anew rather than from the walk made when opening.
  auto wider = read_first(
      package(content(table("S", "<table:table-row table:number-rows-repeated=\"10002\">" + filled +
                                     "</table:table-row>"))),
      RangeLimits{10002, 256, 5000});
  ASSERT_TRUE(wider.has_value()) << wider.error().message();
  EXPECT_EQ(wider->rows.size(), 10002u);
}

// A row of `rows` repeats holding one text cell repeated over `cols` columns.
std::string repeated_text(std::size_t rows, std::size_t cols, const std::string& text) {
  // The opening tag is spelled out because STRING_CELL has no room for a repeat count. The row
  // count must be at least 1, since the reader rejects a row repeat of 0.
  return "<table:table-row table:number-rows-repeated=\"" + std::to_string(rows) +
         "\"><table:table-cell table:number-columns-repeated=\"" + std::to_string(cols) +
         "\" office:value-type=\"string\"><text:p>" + text + END_CELL + "</table:table-row>";
}

TEST(ods_reader, repeated_text_counts_once_per_cell_against_the_text_budget) {
  RangeLimits limits;
  // The budget is inclusive: 2 rows x 3 columns x 2 bytes is exactly 12 and reads, while 2 x 4 x 2
  // = 16 fails. In the last case the text is over the budget too, but the row limit must be the
  // error reported.
  limits.max_text_bytes = 12;
  const struct {
    const char* name;
    std::string rows;
    ErrorKind kind;
    std::string message;  // empty when the range reads
  } rows[] = {
      {"2 rows by 3 columns of a 2-byte text fill the budget", repeated_text(2, 3, "ab"),
       ErrorKind::ExcelRead, ""},
      {"one column more", repeated_text(2, 4, "ab"), ErrorKind::ExcelRead,
       "Excel read error: ODS: content.xml: the sheet holds more text than can be read (over 12 "
       "bytes)"},
      {"too much text in rows past the row limit", repeated_text(10002, 4, "ab"),
       ErrorKind::TooManyRows, "too many rows (maximum 10000)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = read_first(package(content(table("S", r.rows))), limits);
    // An empty message marks a case that has to succeed, and its kind is not checked. The cell
    // compared is the last of the 2 by 3 range.
    if (r.message.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(got->rows.at(1).at(2).text, "ab");
      continue;
    }
    expect_error(got, r.kind, r.message);
  }
}

TEST(ods_reader, a_long_text_repeated_over_the_whole_range_fails_within_the_bounds) {
  // 5001 rows and 256 columns stay within the default limits, so the text budget has to stop this
  // sheet. Written out it would be 5001 x 256 x 5000 = 6401280000 bytes, from a package that holds
  // the text just once.
  const std::string bytes =
      package(content(table("S", repeated_text(5001, 256, std::string(5000, 'x')))));
  // The package is built beforehand, so the lambda only reads it. A read that succeeded by mistake
  // would show up as the outcome "read".
  const auto usage = testing::run_in_child([&] {
    auto got = read_first(bytes);
    return got ? std::string("read") : got.error().message();
  });
  EXPECT_EQ(usage.outcome,
            "Excel read error: ODS: content.xml: the sheet holds more text than can be read (over "
            "67108864 bytes)");
  testing::expect_within_hostile_bounds(usage);
}

TEST(ods_reader, damaged_packages_fail_naming_the_format_and_the_problem) {
  const std::string ok_rows =
      "<table:table-row>" + std::string(STRING_CELL) + "x" + END_CELL + "</table:table-row>";
  const std::string good = content(table("S", ok_rows));
  // The last 40 characters of the good document are the closing tags of office:body and
  // office:document-content, so the truncated case leaves two elements open. The entity case cuts
  // at the first "<office:" to put its own declaration and DOCTYPE before the root. The date case
  // has only a time-value, which must not stand in, hence the empty quotes. "1,5" and "2x" begin
  // with a valid number, so the whole value has to be checked.
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } rows[] = {
      {"an XLSX package", fixture::make_zip({{"xl/workbook.xml", "<workbook/>"}}),
       "Excel read error: ODS: the package has no mimetype and content.xml"},
      {"a text document", package(good, "application/vnd.oasis.opendocument.text"),
       "Excel read error: ODS: the package is not a spreadsheet but "
       "\"application/vnd.oasis.opendocument.text\""},
      {"truncated content", package(good.substr(0, good.size() - 40)),
       "Excel read error: ODS: content.xml: XML parse error at line 1: no element found"},
      {"entity declaration",
       package("<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">]>" +
               good.substr(good.find("<office:"))),
       "Excel read error: ODS: content.xml: XML parse error at line 1: a DOCTYPE declaration is "
       "not allowed"},
      {"number that is not one",
       package(content(table(
           "S",
           "<table:table-row><table:table-cell/><table:table-cell office:value-type=\"float\" "
           "office:value=\"1,5\"/></table:table-row>"))),
       "Excel read error: ODS: content.xml: sheet \"S\" cell B1: invalid office:value \"1,5\""},
      {"boolean that is not one",
       package(content(table("S",
                             "<table:table-row><table:table-cell office:value-type=\"boolean\" "
                             "office:boolean-value=\"yes\"/></table:table-row>"))),
       "Excel read error: ODS: content.xml: sheet \"S\" cell A1: invalid office:boolean-value "
       "\"yes\""},
      {"date without its value",
       package(content(table("S",
                             "<table:table-row><table:table-cell office:value-type=\"date\" "
                             "office:time-value=\"PT1H\"/></table:table-row>"))),
       "Excel read error: ODS: content.xml: sheet \"S\" cell A1: invalid office:date-value \"\""},
      {"column repeat that is no count",
       package(content(table("S",
                             "<table:table-row><table:table-cell/><table:table-cell "
                             "table:number-columns-repeated=\"2x\"/></table:table-row>"))),
       "Excel read error: ODS: content.xml: sheet \"S\" cell B1: invalid "
       "table:number-columns-repeated \"2x\""},
      {"zero repeat",
       package(content(table("S", "<table:table-row table:number-rows-repeated=\"0\"/>"))),
       "Excel read error: ODS: content.xml: sheet \"S\" cell A1: invalid "
       "table:number-rows-repeated \"0\""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    expect_error(read_first(r.bytes), ErrorKind::ExcelRead, r.message);
  }
}

}  // namespace
}  // namespace lumaro::workbook
