/*
 * Checks that open_xlsb turns a binary workbook into the right cells, sheet names, date system and
 * error messages. Small builders put BIFF12 records together byte by byte, package() wraps a
 * sheet's records in the parts a workbook needs, fixture::make_zip packs them, and read_first()
 * opens the bytes and reads the first sheet. Several tests hold a table of inputs beside the
 * expected value or the full error text and run its entries under SCOPED_TRACE, so a failure names
 * its case. The tests share no state, but some replace a part by its index in package(), so the
 * order of the members there matters.
 */
#include <gtest/gtest.h>

#include <cstring>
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

// BIFF12 records: a type and a size of 7-bit groups, then the payload.
std::string record(std::uint32_t type, const std::string& payload) {
  std::string out;
  // The low 7 bits go out first, and the top bit of a byte says that another follows: type 156
  // (0x9C) becomes 9C 01, type 6 the single byte 06. A do-while is needed because type 0, the row
  // header, must still write one byte.
  do {
    out.push_back(static_cast<char>((type & 0x7F) | (type > 0x7F ? 0x80 : 0)));
    type >>= 7;
  } while (type != 0);
  // The size is coded like the type, and an empty payload still writes its one zero byte. So
  // record(129, "") is the three bytes 81 01 00, and the offset 3 expected in the damaged-record
  // test rests on that.
  std::size_t size = payload.size();
  do {
    out.push_back(static_cast<char>((size & 0x7F) | (size > 0x7F ? 0x80 : 0)));
    size >>= 7;
  } while (size != 0);
  return out + payload;
}

std::string u32(std::uint32_t v) {
  std::string out;
  fixture::put32(out, v);
  return out;
}

// Copies the double in the byte order of the machine running the test, which is the order of the
// file format on a little-endian one.
std::string f64(double v) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &v, 8);
  return out;
}

// An XLWideString of ASCII or two-byte characters given as UTF-16 code units.
std::string wide(const std::u16string& s) {
  // The count is in UTF-16 code units, not characters: "ab\U0001F600cd" is written with the count
  // 6 although it holds five characters, because the pair takes two units.
  std::string out = u32(static_cast<std::uint32_t>(s.size()));
  for (char16_t c : s) fixture::put16(out, c);
  return out;
}

// One sheet entry of the workbook part. State 0 is a visible sheet and 1 a hidden one; the id must
// match a Relationship Id in workbook.bin.rels, since that is what leads from the name to the
// sheet's part.
std::string bundle(std::uint32_t state, const std::u16string& id, const std::u16string& name) {
  return record(156, u32(state) + u32(1) + wide(id) + wide(name));
}

// Starts a row: the cell records after it belong to row r, counted from 0, until the next row
// record. The 13 zero bytes fill the rest of the row header.
std::string row(std::uint32_t r) { return record(0, u32(r) + std::string(13, '\0')); }
// The common start of the long cell forms is the column, counted from 0, and a style word, here 0.
// The value follows in the layout of the record type, so callers can pass one that is too short to
// get a damaged record.
std::string cell(std::uint32_t type, std::uint32_t col, const std::string& value) {
  return record(type, u32(col) + u32(0) + value);
}

// Builds a workbook of two sheets, the second hidden and empty. The order is part of the contract:
// 0 is the workbook, 1 its relationships, 2 the first sheet, 3 the second, and tests overwrite
// members[0] and members[2]. `sheet` holds just the rows and cells; the records that open and
// close the sheet data are added around it.
std::vector<Member> package(const std::string& sheet, const std::string& shared = "") {
  std::vector<Member> members = {
      {"xl/workbook.bin", record(131, "") + record(143, "") + bundle(0, u"rId1", u"Sheet1") +
                              bundle(1, u"rId2", u"Скрытый") + record(144, "") + record(132, "")},
      {"xl/_rels/workbook.bin.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
       "relationships/worksheet\" Target=\"worksheets/sheet1.bin\"/>"
       "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
       "relationships/worksheet\" Target=\"/xl/worksheets/sheet2.bin\"/>"
       "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
       "relationships/sharedStrings\" Target=\"sharedStrings.bin\"/></Relationships>"},
      {"xl/worksheets/sheet1.bin",
       record(129, "") + record(145, "") + sheet + record(146, "") + record(130, "")},
      {"xl/worksheets/sheet2.bin",
       record(129, "") + record(145, "") + record(146, "") + record(130, "")}};
  // The relationship rId3 stays even when there is no shared-string part, so a sheet without such
  // strings must read all the same. The two counts in record 159 are 2 whatever `shared` holds; a
  // table with one entry is still reported as a table of 1 strings, so the entries themselves are
  // counted.
  if (!shared.empty())
    members.push_back({"xl/sharedStrings.bin", record(159, u32(2) + u32(2)) + shared});
  return members;
}

// An error from opening is passed on like one from reading, so a table of failures can mix broken
// packages and broken sheets.
Result<SheetRange> read_first(const std::string& bytes, const RangeLimits& limits = {}) {
  auto book = open_xlsb(bytes);
  if (!book) return book.error();
  return (*book)->read_range(0, limits);
}

TEST(xlsb_reader, fixtures_read_as_their_producer_shows_them) {
  // The expected cells come from a grid kept for each fixture. A fatal failure in the helper ends
  // the whole test here, so the second fixture is not tried after the first one fails that way.
  for (const char* name : {"features-sheetjs.xlsb", "limits-sheetjs.xlsb"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(testing::expect_fixture_matches_grid(open_xlsb, name));
  }
}

TEST(xlsb_reader, rk_numbers_decode_as_integers_or_double_tops_with_an_optional_hundredth) {
  // In an RK number bit 0 means "divide by 100" and bit 1 means that the upper 30 bits are a
  // signed integer; otherwise they are the top bits of a double whose rest is zero. So (123456 <<
  // 2) | 3 is 123456 / 100 = 1234.56, and the row for -42 as an integer needs a shift that keeps
  // the sign.
  const struct {
    std::uint32_t rk;
    double want;
  } rows[] = {
      {(5u << 2) | 2, 5},
      {static_cast<std::uint32_t>(-42 * 4) | 2, -42},
      {(123456u << 2) | 3, 1234.56},
      {0x40934A00u, 1234.5},     // the top 32 bits of the double 1234.5
      {0x40290000u | 1, 0.125},  // 12.5 / 100
      {0xC0450000u, -42},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rk);
    auto range = read_first(fixture::make_zip(package(row(0) + cell(2, 0, u32(r.rk)))));
    ASSERT_TRUE(range.has_value()) << range.error().message();
    EXPECT_EQ(range->rows.at(0).at(0).kind, CellKind::Number);
    // The comparison is exact on purpose of the values chosen: 123456 divided by 100 rounds to the
    // same double as the literal 1234.56, so a decoder that loses the last bit fails.
    EXPECT_EQ(range->rows.at(0).at(0).number, r.want);
  }
}

TEST(xlsb_reader, every_cell_record_gives_its_value_at_its_place) {
  // The used cells lie in rows 2 to 6 and columns 2 to 5, so the range starts at row 2, column 2,
  // and rows[0][0] is the blank cell of type 1. Types 8 to 11 are formula results: the zero bytes
  // after their values stand where the formula goes and must not disturb the value.
  const std::string sheet = row(2) + cell(1, 2, "") + cell(5, 3, f64(79991234567.0)) +
                            cell(4, 4, "\x01") + cell(3, 5, std::string(1, '\x07')) + row(3) +
                            cell(7, 2, u32(1)) + cell(6, 3, wide(u"Иван")) +
                            cell(8, 4, wide(u"formula text") + std::string(10, '\0')) +
                            cell(9, 5, f64(-84) + std::string(10, '\0')) + row(4) +
                            cell(10, 2, std::string(1, '\0') + std::string(6, '\0')) +
                            cell(11, 3, std::string(1, '\x2A') + std::string(6, '\0')) +
                            cell(62, 4, std::string(1, '\x01') + wide(u"rich") + u32(0)) +
                            // The short forms carry no column: they follow the cell before them.
                            record(16, u32(0) + f64(1e15)) + row(6) + cell(7, 5, u32(0));
  // The first byte of an entry holds its flags. The second entry has flag 1, so formatting runs
  // follow its text (a count of 1 and one run of four bytes), and these must be left out of "sec".
  // Cells refer to the entries by position from 0.
  const std::string shared = record(19, std::string(1, '\0') + wide(u"first")) +
                             record(19, std::string(1, '\x01') + wide(u"sec") + u32(1) + u32(0)) +
                             record(160, "");
  auto range = read_first(fixture::make_zip(package(sheet, shared)));
  ASSERT_TRUE(range.has_value()) << range.error().message();
  // Columns 2 to 5 give the width 4, and rows 2 to 6 give five rows, although row 5 has no record
  // at all.
  EXPECT_EQ(range->width, 4u);
  ASSERT_EQ(range->rows.size(), 5u);
  const auto& r0 = range->rows[0];
  EXPECT_EQ(r0[0].kind, CellKind::Empty);
  EXPECT_EQ(r0[1].number, 79991234567.0);
  EXPECT_TRUE(r0[2].kind == CellKind::Boolean && r0[2].boolean);
  EXPECT_TRUE(r0[3].kind == CellKind::Error && r0[3].text == "#DIV/0!");
  const auto& r1 = range->rows[1];
  EXPECT_TRUE(r1[0].kind == CellKind::Text && r1[0].text == "sec");
  EXPECT_EQ(r1[1].text, "Иван");
  EXPECT_EQ(r1[2].text, "formula text");
  EXPECT_TRUE(r1[3].kind == CellKind::Number && r1[3].number == -84);
  const auto& r2 = range->rows[2];
  EXPECT_TRUE(r2[0].kind == CellKind::Boolean && !r2[0].boolean);
  EXPECT_TRUE(r2[1].kind == CellKind::Error && r2[1].text == "#N/A");
  EXPECT_EQ(r2[2].text, "rich");
  // This value came in the short form after the cell at column 4, so it must land in column 5,
  // which is index 3 of the range.
  EXPECT_TRUE(r2[3].kind == CellKind::Number && r2[3].number == 1e15);
  // Sheet row 5 has no row record; it must still be there as a full row of empty cells, or the row
  // after it would move up.
  for (const auto& c : range->rows[3]) EXPECT_EQ(c.kind, CellKind::Empty);
  EXPECT_EQ(range->rows[4][3].text, "first");
}

TEST(xlsb_reader, texts_are_cleaned_as_the_whole_text_would_be_within_the_character_bound) {
  using namespace std::string_literals;
  // The bound counts characters after leading white space, NUL and CR are gone, and the reader
  // keeps at most one character more than it: with a bound of 3, "abcdef" gives "abcd". The pair
  // in "ab\U0001F600cd" counts once, so with a bound of 4 its five characters all stay. The s
  // suffix on some texts keeps their embedded NULs, at which a plain literal would end.
  const struct {
    const char* name;
    std::u16string text;
    std::size_t max_chars;
    std::string want;
  } rows[] = {
      {"leading white space goes", u"  \t\u3000\u00A0Иван Петров", 20, "Иван Петров"},
      {"NUL and CR go anywhere", u"\0\ra\0b\rc"s, 20, "abc"},
      {"NUL and CR go from long ASCII runs", u"user1234.5678@example\0.com\r, tail\x7F"s, 64,
       "user1234.5678@example.com, tail\x7F"},
      {"long ASCII runs between other letters", u"abcdefgh\u00E9ijklmnopqЖrstuvwxyz12", 64,
       "abcdefgh\u00E9ijklmnopqЖrstuvwxyz12"},
      {"inner and trailing white space stays", u"a b\u3000 ", 20, "a b\u3000 "},
      {"two- and three-byte edges", u"\u007F\u0080\u07FF\u0800\uFFFF", 20,
       "\x7F\u0080\u07FF\u0800\uFFFF"},
      {"a pair first", u"\xD83D\xDE00 smile", 20, "\U0001F600 smile"},
      {"a pair after leading white space", u"  \xD83D\xDE00x", 20, "\U0001F600x"},
      {"a pair after text", u"ab\U0001F600cd", 20, "ab\U0001F600cd"},
      {"a lone high surrogate at the end", u"ab\xD800", 20, "ab\uFFFD"},
      {"a high surrogate before a letter", u"\xD800x", 20, "\uFFFDx"},
      {"a lone low surrogate inside", u"a" + std::u16string(1, 0xDC00) + u"b", 20, "a\uFFFDb"},
      {"a lone low surrogate after white space", u"  \xDC00z", 20, "\uFFFDz"},
      {"white space only", u" \u3000 ", 20, ""},
      {"exactly at the bound", u"abcd", 4, "abcd"},
      {"over the bound, one more visible character kept", u"abcdef", 3, "abcd"},
      {"over the bound by units, a pair counting as one character", u"ab\U0001F600cd", 4,
       "ab\U0001F600cd"},
      {"leading white space over the bound", u"      ab", 4, "ab"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RangeLimits limits;
    limits.max_cell_chars = r.max_chars;
    const std::string inline_text = row(0) + cell(6, 0, wide(r.text));
    const std::string shared_text = row(0) + cell(7, 0, u32(0));
    const std::string table = record(19, std::string(1, '\0') + wide(r.text));
    // The same text goes once into the cell and once into the shared table, and both ways must
    // clean it alike.
    for (const auto& sheet : {inline_text, shared_text}) {
      auto range = read_first(fixture::make_zip(package(sheet, table)), limits);
      ASSERT_TRUE(range.has_value()) << range.error().message();
      EXPECT_EQ(range->rows.at(0).at(0).text, r.want);
    }
  }
}

TEST(xlsb_reader, records_across_the_members_chunks_read_whole) {
  // Each case puts the boundary of the member's 64 KiB chunks one byte further into the
  // text cell's record: in its header, its column, its style and its text.
  const std::string head = record(129, "") + record(145, "") + row(0);
  // This record takes 36 bytes: type, size, column, style, count and 11 code units. The loop runs
  // from 0, the boundary just before the record, to 36, the boundary just after it.
  const std::string text_cell = cell(6, 1, wide(u"Иван Петров"));
  const std::size_t chunk = 64 * 1024;
  for (std::size_t into = 0; into <= text_cell.size(); ++into) {
    SCOPED_TRACE(into);
    // A record of a type nobody reads fills the part up to where the cell must start.
    std::string filler;
    // The filler's own header takes 5 bytes at these sizes, so the first length tried is too long.
    // With a head of 25 bytes and `into` 0 it starts at 65511 and stops at 65506, where 25 + 5 +
    // 65506 is exactly 65536.
    for (std::size_t size = chunk - head.size() - into; filler.empty(); --size) {
      const std::string candidate = record(300, std::string(size, 'z'));
      if (head.size() + candidate.size() <= chunk - into) filler = candidate;
    }
    // Without this check a filler one byte short would move the boundary, and the test could pass
    // without covering the place it names.
    ASSERT_EQ(head.size() + filler.size(), chunk - into);
    auto members = package("");
    members[2].data = head + filler + text_cell + cell(5, 2, f64(7)) + record(146, "");
    auto range = read_first(fixture::make_zip(members));
    ASSERT_TRUE(range.has_value()) << range.error().message();
    EXPECT_EQ(range->rows.at(0).at(0).text, "Иван Петров");
    EXPECT_EQ(range->rows.at(0).at(1).number, 7);
  }
}

TEST(xlsb_reader, sheets_list_in_workbook_order_with_hidden_ones) {
  const std::string bytes = fixture::make_zip(package(row(0) + cell(5, 0, f64(1))));
  auto book = open_xlsb(bytes);
  ASSERT_TRUE(book.has_value()) << book.error().message();
  // read_range takes the same index as this list, so index 1 below is the hidden sheet; hidden
  // sheets are listed and can be read.
  EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Sheet1", "Скрытый"}));
  auto hidden = (*book)->read_range(1, {});
  ASSERT_TRUE(hidden.has_value()) << hidden.error().message();
  EXPECT_TRUE(hidden->rows.empty());
}

TEST(xlsb_reader, damaged_records_fail_naming_the_part_and_the_problem) {
  const std::string sheet_part = "Excel read error: XLSB: xl/worksheets/sheet1.bin: ";
  auto claims_too_much = package("");
  // Type 6 with the largest size the header can carry, then nothing.
  claims_too_much[2].data = record(129, "") + std::string("\x06\xFF\xFF\xFF\x7F", 5);
  // The top bit of 0x86 promises another byte of the record type, but the part ends there.
  auto truncated_header = package("");
  truncated_header[2].data = record(129, "") + std::string("\x86", 1);
  // Each message gives the part and the exact record or index. The size FF FF FF 7F decodes to
  // four groups of seven ones, 268435455, and the claim is refused before anything of that size is
  // read. 16384 is the first column past XFD, which has index 16383.
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } rows[] = {
      {"an XLSX package", fixture::make_zip({{"xl/workbook.xml", "<workbook/>"}}),
       "Excel read error: XLSB: the package has no xl/workbook.bin"},
      {"record larger than the part", fixture::make_zip(claims_too_much),
       sheet_part + "record type 6 at offset 3 claims 268435455 bytes, but only 0 remain"},
      {"string overrunning its record",
       fixture::make_zip(package(row(0) + cell(6, 0, u32(1000000) + "ab"))),
       sheet_part + "record type 6: a string of 1000000 characters overruns its record"},
      {"record too short", fixture::make_zip(package(row(0) + cell(5, 0, "abc"))),
       sheet_part + "record type 5 is too short"},
      {"text without its count", fixture::make_zip(package(row(0) + cell(6, 0, "ab"))),
       sheet_part + "record type 6 is too short"},
      {"rich text without its flags", fixture::make_zip(package(row(0) + cell(62, 0, ""))),
       sheet_part + "record type 62 is too short"},
      {"short form without its style", fixture::make_zip(package(row(0) + record(17, "ab"))),
       sheet_part + "record type 17 is too short"},
      {"row without its index", fixture::make_zip(package(record(0, "ab"))),
       sheet_part + "record type 0 is too short"},
      {"row out of the sheet", fixture::make_zip(package(row(2000000))),
       sheet_part + "row index 2000000 is out of range"},
      {"column out of the sheet", fixture::make_zip(package(row(0) + cell(5, 16384, f64(1)))),
       sheet_part + "column index 16384 is out of range"},
      {"header cut short", fixture::make_zip(truncated_header),
       sheet_part + "the part ends inside a record header"},
      {"shared string past the table",
       fixture::make_zip(
           package(row(0) + cell(7, 0, u32(3)), record(19, std::string(1, '\0') + wide(u"a")))),
       "Excel read error: XLSB: xl/sharedStrings.bin: shared string 3 is past the table of 1 "
       "strings"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    expect_error(read_first(r.bytes), ErrorKind::ExcelRead, r.message);
  }
}

TEST(xlsb_reader, hostile_sheets_stop_at_the_limits) {
  // Indices count from 0, so row(1048575) with column 16383 is XFD1048576. Two cells are enough to
  // span the whole sheet: the limits apply to the extent and not to the number of cells, and the
  // row limit is reported when both are broken.
  const struct {
    const char* name;
    std::string sheet;
    ErrorKind kind;
    std::string message;
  } rows[] = {
      {"A1 and XFD1048576", row(0) + cell(5, 0, f64(1)) + row(1048575) + cell(5, 16383, f64(2)),
       ErrorKind::TooManyRows, "too many rows (maximum 10000)"},
      {"A1 and XFD1", row(0) + cell(5, 0, f64(1)) + cell(5, 16383, f64(2)),
       ErrorKind::TooManyColumns, "invalid input: too many columns (maximum 256)"},
      {"10002 rows",
       [] {
         std::string rows_10002;
         for (std::uint32_t r = 0; r < 10002; ++r) rows_10002 += row(r) + cell(5, 0, f64(r));
         return rows_10002;
       }(),
       ErrorKind::TooManyRows, "too many rows (maximum 10000)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    expect_error(read_first(fixture::make_zip(package(r.sheet))), r.kind, r.message);
  }
}

TEST(xlsb_reader, text_is_bounded_over_the_whole_range_counting_every_shared_copy) {
  RangeLimits limits;
  limits.max_text_bytes = 12;
  const std::string shared = record(19, std::string(1, '\0') + wide(u"abcd"));
  const std::string seven = wide(u"abcdefg");
  // The budget is 12 bytes: three copies of "abcd" fill it exactly and still read, the fourth
  // makes 16. The error names the part the text came from, the shared table for copies and the
  // sheet for two inline texts of 7 bytes.
  const struct {
    const char* name;
    std::string sheet;
    std::string message;  // empty when the range reads
  } rows[] = {
      {"a shared string used three times fills the budget",
       row(0) + cell(7, 0, u32(0)) + cell(7, 1, u32(0)) + cell(7, 2, u32(0)), ""},
      {"used four times",
       row(0) + cell(7, 0, u32(0)) + cell(7, 1, u32(0)) + row(1) + cell(7, 0, u32(0)) +
           cell(7, 1, u32(0)),
       "Excel read error: XLSB: xl/sharedStrings.bin: the sheet holds more text than can be read "
       "(over 12 bytes)"},
      {"texts in the cells over the budget", row(0) + cell(6, 0, seven) + cell(6, 1, seven),
       "Excel read error: XLSB: xl/worksheets/sheet1.bin: the sheet holds more text than can be "
       "read (over 12 "
       "bytes)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = read_first(fixture::make_zip(package(r.sheet, shared)), limits);
    if (r.message.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(got->rows.at(0).at(2).text, "abcd");
      continue;
    }
    expect_error(got, ErrorKind::ExcelRead, r.message);
  }
}

// A sheet of half a megabyte or more is read in pieces cut before row headers where there are
// cores for it; the cells, errors and limits are those of one pass through it.
TEST(xlsb_reader, a_large_sheet_gives_the_cells_errors_and_limits_of_one_pass) {
  const std::u16string long_text(150, u'ж');
  // Each row holds about 310 bytes of text, as "ж" takes two bytes in UTF-8, and its number in the
  // second cell, so a row put in the wrong place shows.
  const auto one_row = [&](std::uint32_t r) {
    std::u16string name = u"Name ";
    for (const char c : std::to_string(r)) name.push_back(static_cast<char16_t>(c));
    return row(r) + cell(6, 0, wide(name)) + cell(5, 1, f64(r)) + cell(6, 2, wide(long_text));
  };
  const auto rows_in = [&](std::uint32_t from, std::uint32_t to) {
    std::string out;
    for (std::uint32_t r = from; r < to; ++r) out += one_row(r);
    return out;
  };
  RangeLimits small_budget;
  small_budget.max_text_bytes = 600000;  // the 3000 rows hold about 930 kB of text
  const std::string sheet_part = "Excel read error: XLSB: xl/worksheets/sheet1.bin: ";
  // The order of rows in the part differs between the first three cases, but the range must come
  // out the same. The faults lie near the end, so in a read by pieces they belong to a late piece
  // while the earlier ones are good.
  const struct {
    const char* name;
    std::string sheet;
    RangeLimits limits;
    std::string message;  // empty when the range reads
  } cases[] = {
      {"rows in order", rows_in(0, 3000), {}, ""},
      {"the later rows first", rows_in(1500, 3000) + rows_in(0, 1500), {}, ""},
      {"the last row among the first ones",
       rows_in(0, 1499) + one_row(2999) + rows_in(1499, 2999),
       {},
       ""},
      {"a damaged record near the end",
       rows_in(0, 2990) + row(2990) + cell(5, 0, "abc"),
       {},
       sheet_part + "record type 5 is too short"},
      {"a row out of the sheet near the end",
       rows_in(0, 2990) + row(2000000),
       {},
       sheet_part + "row index 2000000 is out of range"},
      {"more text than the budget over all pieces", rows_in(0, 3000), small_budget,
       sheet_part + "the sheet holds more text than can be read (over 600000 bytes)"},
      {"10002 rows over all pieces",
       rows_in(0, 2000) +
           [] {
             std::string rest;
             for (std::uint32_t r = 2000; r < 10002; ++r) rest += row(r) + cell(5, 0, f64(r));
             return rest;
           }(),
       {},
       "too many rows (maximum 10000)"},
  };
  // A member that does not inflate to its CRC fails as streaming it fails.
  auto wrong_crc = package(rows_in(0, 3000));
  // The stream and the size are right and just the checksum is not, so the failure can come from
  // nothing but the comparison at the end of the member.
  wrong_crc[2].deflated = fixture::raw_deflate(wrong_crc[2].data);
  wrong_crc[2].inflated_size = wrong_crc[2].data.size();
  wrong_crc[2].crc = 0x12345678;
  expect_error(read_first(fixture::make_zip(wrong_crc)), ErrorKind::ExcelRead,
               "Excel read error: XLSB: xl/worksheets/sheet1.bin: corrupt ZIP member (CRC error)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_first(fixture::make_zip(package(c.sheet)), c.limits);
    testing::expect_large_sheet(got, c.message, 3000);
  }
}

TEST(xlsb_reader, one_long_shared_string_in_every_cell_fails_within_the_bounds) {
  std::string sheet;
  const std::string cells =
      fixture::repeat(record(18, u32(0) + u32(0)), 256);  // short form: no column
  // 256 cells in 5001 rows stay inside the limits of 256 columns and 10000 rows, so the text bound
  // has to stop the read. Copied out in full, the cells would need 5001 × 256 × 5000 bytes, about
  // 6.4 GB; 67108864 bytes are passed with copy 13422, in the 53rd row.
  for (std::uint32_t r = 0; r < 5001; ++r) sheet += row(r) + cells;
  const std::string bytes = fixture::make_zip(
      package(sheet, record(19, std::string(1, '\0') + wide(std::u16string(5000, u'x')))));
  // The read runs in a child process so that its use of resources is measured apart from the other
  // tests; the lambda turns the result into a string because that is what comes back as the
  // outcome.
  const auto usage = testing::run_in_child([&] {
    auto got = read_first(bytes);
    return got ? std::string("read") : got.error().message();
  });
  EXPECT_EQ(usage.outcome,
            "Excel read error: XLSB: xl/sharedStrings.bin: the sheet holds more text than can be "
            "read (over "
            "67108864 bytes)");
  testing::expect_within_hostile_bounds(usage);
}

}  // namespace
}  // namespace lumaro::workbook

namespace lumaro::workbook {
namespace {

TEST(xlsb_reader, the_workbook_properties_tell_the_date_system) {
  for (const bool from_1904 : {false, true}) {
    SCOPED_TRACE(from_1904 ? "1904" : "1900");
    std::vector<Member> members = package(row(0));
    // BrtWbProp: flags, then the theme version and the code name.
    members[0].data = record(131, "") + record(153, u32(from_1904 ? 1u : 0u) + u32(0) + wide(u"")) +
                      record(143, "") + bundle(0, u"rId1", u"Sheet1") + record(144, "") +
                      record(132, "");
    auto book = open_xlsb(fixture::make_zip(members));
    ASSERT_TRUE(book) << book.error().message();
    EXPECT_EQ((*book)->dates_from_1904(), from_1904);
  }
}

}  // namespace
}  // namespace lumaro::workbook
