/*
 * Tests the XLS reader in two ways: on workbooks saved by office software, compared with the grid
 * their producer reported, and on BIFF8 streams put together here record by record. For the second
 * kind, small helpers make single records, biff_workbook joins them into sheets and globals, and
 * xls_file wraps the stream in a compound file. A test then opens the bytes with open_xls and
 * reads a sheet with read_range or read_cells. Problems in the container or the globals show up on
 * opening, those in a sheet or in the shared strings its cells use only on reading. Row and column
 * numbers count from 0 throughout.
 */
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <tuple>

#include "engine/tests/child_usage.hpp"
#include "engine/tests/compound_file_builder.hpp"
#include "engine/tests/workbook_grid.hpp"
#include "engine/workbook/workbook.hpp"

namespace lumaro::workbook {
namespace {

using namespace lumaro::testing;

// Raises the row and text limits so that neither cuts a fixture short while it is compared with
// its grid; the other limits keep their defaults.
RangeLimits roomy() {
  RangeLimits limits;
  limits.max_rows = 100000;
  limits.max_cell_chars = 100000;
  return limits;
}

// Where the producer's own report of a cell differs from what its file holds.
struct Override {
  const char* file;
  std::size_t sheet, row, col;
  // Written in the grid's own "k:value" form, because it takes the place of the grid's token
  // before the comparison. `why` is for the reader of the table; no check uses it.
  const char* token;
  const char* why;
};
// Each entry replaces the expectation for one cell of one file. An entry whose file or position
// matches no listed cell has no effect and raises no failure, so positions must be kept in step
// with the fixtures.
const Override OVERRIDES[] = {
    {"features-libreoffice.xls", 0, 8, 1, "b:TRUE",
     "the file holds a BOOLERR; LibreOffice shows it as 1"},
    {"features-libreoffice.xls", 0, 9, 1, "b:FALSE",
     "the file holds a BOOLERR; LibreOffice shows it as 0"},
    {"features-libreoffice.xls", 0, 12, 1, "n:0",
     "LibreOffice stores a text formula's cached result as the number 0, with no STRING record, "
     "and recalculates it on loading"},
};

// Checks sheet names, range sizes and the listed rows of each file. Cells go through cell_matches,
// which takes a number either as an Integer or as a Number, since the grid's 'n' does not tell
// them apart.
TEST(xls_reader, office_files_give_the_cells_their_producer_reports) {
  for (const char* name :
       {"features-libreoffice.xls", "features-sheetjs.xls", "limits-libreoffice.xls",
        "limits-sheetjs.xls", "bench-libreoffice.xls"}) {
    SCOPED_TRACE(name);
    const std::string bytes = read_file(workbook_path(name));
    const auto grid = load_grid(name);
    auto book = open_xls(bytes);
    ASSERT_TRUE(book) << book.error().message();
    const auto& names = (*book)->sheet_names();
    // Has to stop the test on a mismatch, because names[s] is indexed below by the grid's sheet
    // numbers.
    ASSERT_EQ(names.size(), grid.size());
    for (std::size_t s = 0; s < grid.size(); ++s) {
      SCOPED_TRACE(grid[s].name);
      EXPECT_EQ(names[s], grid[s].name);
      auto range = (*book)->read_range(s, roomy());
      ASSERT_TRUE(range) << range.error().message();
      ASSERT_EQ(range->rows.size(), grid[s].rows);
      EXPECT_EQ(range->width, grid[s].width);
      for (const auto& [row, tokens] : grid[s].listed) {
        // Here a listed row must hold a token for every column of the range, empty ones included;
        // short rows are not padded.
        ASSERT_EQ(range->rows[row].size(), tokens.size());
        for (std::size_t c = 0; c < tokens.size(); ++c) {
          std::string token = tokens[c];
          for (const auto& o : OVERRIDES) {
            // The string_view makes this a comparison of characters; two plain char pointers would
            // be compared by address.
            if (name == std::string_view(o.file) && o.sheet == s && o.row == row && o.col == c)
              token = o.token;
          }
          EXPECT_TRUE(cell_matches(range->rows[row][c], token)) << "row " << row << " column " << c;
        }
      }
    }
  }
}

// The row limit counts the header, while the error names the data rows. With a bound of 5001,
// sheet 0 with its 5001 rows reads, and sheet 1 with 5002 fails with a message that gives 5000 as
// the maximum.
TEST(xls_reader, the_row_bound_of_the_limits_holds_on_office_files) {
  for (const char* name : {"limits-libreoffice.xls", "limits-sheetjs.xls"}) {
    SCOPED_TRACE(name);
    const std::string bytes = read_file(workbook_path(name));
    auto book = open_xls(bytes);
    ASSERT_TRUE(book) << book.error().message();
    // The office files hold a header and 5000 rows, and one row more: a bound of 5001 rows.
    const RangeLimits limits{5001, 256, 5000};
    auto header_and_5000 = (*book)->read_range(0, limits);
    ASSERT_TRUE(header_and_5000) << header_and_5000.error().message();
    EXPECT_EQ(header_and_5000->rows.size(), 5001u);
    auto header_and_5001 = (*book)->read_range(1, limits);
    ASSERT_FALSE(header_and_5001);
    EXPECT_EQ(header_and_5001.error(), Error::too_many_rows(5000));
  }
}

// The limit counts characters, not bytes, and the text mixes one-byte and two-byte letters to tell
// the two apart.
TEST(xls_reader, a_long_text_is_bounded_by_the_cell_limit) {
  const std::string bytes = read_file(workbook_path("features-libreoffice.xls"));
  auto book = open_xls(bytes);
  ASSERT_TRUE(book);
  auto range = (*book)->read_range(0, RangeLimits{});
  ASSERT_TRUE(range);
  const CellValue& cell = range->rows[15][1];  // 6,000 characters, split over CONTINUE records
  ASSERT_EQ(cell.kind, CellKind::Text);
  // Cut at 5,000 characters; one more character may follow, for the cleaner to trim away.
  std::string want;
  // 500 times 10 characters make the 5,000 of the limit, which take 7,500 bytes in UTF-8.
  for (int i = 0; i < 500; ++i) want += "abcdeАБВГД";
  EXPECT_EQ(text::take_chars(cell.text, 5000), want);
  EXPECT_LE(text::char_count(cell.text), 5001u);
}

// Encryption is reported by open_xls itself, before any sheet is asked for. The message is checked
// as well as the error, since it is the wording a caller gets to show.
TEST(xls_reader, a_workbook_that_libreoffice_encrypted_with_a_password_is_refused) {
  const std::string bytes = read_file(workbook_path("libreoffice-encrypted.xls"));
  auto book = open_xls(bytes);
  ASSERT_FALSE(book);
  EXPECT_EQ(book.error(), Error::encrypted_workbook("XLS"));
  EXPECT_EQ(book.error().message(), "Excel read error: XLS: the workbook is encrypted");
}

// ---- records built byte by byte ----

std::string u16le(std::uint16_t v) {
  std::string s;
  put16(s, v);
  return s;
}
std::string u32le(std::uint32_t v) {
  std::string s;
  put32(s, v);
  return s;
}
std::string f64le(double v) {
  std::string s;
  // Stores the bit pattern of the double, so the value comes back exactly.
  put64(s, std::bit_cast<std::uint64_t>(v));
  return s;
}
std::string utf16le(std::u16string_view text) {
  std::string s;
  for (const char16_t c : text) put16(s, static_cast<std::uint16_t>(c));
  return s;
}

// `rk` is the packed number as it stands in the file: bit 1 marks an integer in the upper 30 bits,
// bit 0 asks for a division by 100. Callers set these bits themselves.
std::string rk_record(std::uint16_t row, std::uint16_t col, std::uint32_t rk) {
  return record(0x027E, cell_head(row, col) + u32le(rk));
}
// `index` counts from 0 in the shared string table and is not checked here, which lets tests refer
// to strings that do not exist.
std::string labelsst(std::uint16_t row, std::uint16_t col, std::uint32_t index) {
  return record(0x00FD, cell_head(row, col) + u32le(index));
}
std::string number_record(std::uint16_t row, std::uint16_t col, double v) {
  return record(0x0203, cell_head(row, col) + f64le(v));
}
std::string label(std::uint16_t row, std::uint16_t col, std::string_view text) {
  return record(0x0204, cell_head(row, col) + latin1_string(text));
}
// One record kind carries both booleans and error codes; the last byte tells which of the two
// `value` is.
std::string boolerr(std::uint16_t row, std::uint16_t col, std::uint8_t value, bool error) {
  return record(0x0205, cell_head(row, col) +
                            std::string{static_cast<char>(value), static_cast<char>(error)});
}
// A FORMULA record with an 8-byte cached value and a one-token formula.
std::string formula(std::uint16_t row, std::uint16_t col, std::string_view value) {
  // After the cached value come 2 bytes of flags, 4 unused bytes and the length of the formula's
  // tokens, here 1.
  return record(0x0006,
                cell_head(row, col) + std::string(value) + u16le(0) + u32le(0) + u16le(1) + "\x1E");
}
// A cached result that is not a number: the two 0xFF bytes at the end mark it as such, byte 0
// gives the type (0 text, 1 boolean, 2 error, 3 empty text) and byte 2 the boolean or error code.
// Type 0 holds no text itself; that follows in a STRING record.
std::string special_result(std::uint8_t type, std::uint8_t value) {
  // The braces keep the zero bytes, which would end the text of a plain literal.
  return std::string{static_cast<char>(type), 0, static_cast<char>(value), 0, 0, 0} + "\xFF\xFF";
}

// The shared strings: "plain"; "Жук" in UTF-16; "rich" with two formatting runs and 4 bytes
// of phonetic data; "abcdЖЖЖЖЖЖ" begun compressed in the SST record and continued in UTF-16
// after the CONTINUE's restated flag; "tail", in a CONTINUE after an empty one.
std::string shared_strings() {
  // The table starts with two counts, the uses of its strings and the strings it holds. A string
  // then has its length in characters, a flag byte and its characters. Zero flag bytes are written
  // as std::string(1, '\0') because appending the literal "\0" would add nothing.
  std::string sst = u32le(5) + u32le(5);
  sst += u16le(5) + std::string(1, '\0') + "plain";
  // Flag 0x01 means two bytes a character: the length is 3, though 6 bytes follow.
  sst += u16le(3) + std::string(1, '\x01') + utf16le(u"Жук");
  // Flag 0x0C announces both extras. The number of runs and the size of the phonetic data stand
  // before the characters; the runs themselves, 4 bytes each, and the data stand after them. A
  // reader must step over these 12 bytes to find the next string.
  sst += u16le(4) + std::string(1, '\x0C') + u16le(2) + u32le(4) + "rich" + u32le(0) +
         u32le(0x00010002) + "PHON";
  // Claims 10 characters but holds 4; the other 6 are in the next record, which starts with a flag
  // byte of its own and so may change the width in mid-string.
  sst += u16le(10) + std::string(1, '\0') + "abcd";
  std::string cont = std::string(1, '\x01') + utf16le(u"ЖЖЖЖЖЖ");
  // An empty CONTINUE between the records carries nothing.
  return record(0x00FC, sst) + record(0x003C, cont) + record(0x003C, "") +
         record(0x003C, u16le(4) + std::string(1, '\0') + "tail");
}

// These six make the expected cells. The braces fill CellValue in the order kind, boolean,
// integer, number, text, so a change in the order of its fields has to be followed here.
CellValue text(std::string t) { return {CellKind::Text, false, 0, 0, std::move(t)}; }
CellValue integer(std::int64_t v) { return {CellKind::Integer, false, v, 0, {}}; }
CellValue number(double v) { return {CellKind::Number, false, 0, v, {}}; }
CellValue boolean(bool v) { return {CellKind::Boolean, v, 0, 0, {}}; }
CellValue error(std::string code) { return {CellKind::Error, false, 0, 0, std::move(code)}; }
CellValue empty() { return {}; }

// Looks only at the field that belongs to the wanted kind; what the others hold does not matter.
// Numbers may differ by a few units in the last place, which leaves room for the rounding of
// values divided by 100.
void expect_cell(const CellValue& got, const CellValue& want) {
  EXPECT_EQ(got.kind, want.kind);
  switch (want.kind) {
    case CellKind::Integer:
      EXPECT_EQ(got.integer, want.integer);
      break;
    case CellKind::Number:
      EXPECT_DOUBLE_EQ(got.number, want.number);
      break;
    case CellKind::Boolean:
      EXPECT_EQ(got.boolean, want.boolean);
      break;
    case CellKind::Text:
    case CellKind::Error:
      EXPECT_EQ(got.text, want.text);
      break;
    case CellKind::Empty:
      break;
  }
}

// Lays out one sheet with a cell or more of each record kind, then compares the whole dense range
// with a table of the same shape. Row numbers in the helpers' calls match the rows of `want`.
TEST(xls_reader, every_cell_record_kind_gives_its_value) {
  std::string cells;
  // Column i uses string i, so row 0 shows whether each shared string was found at its right place
  // in the table.
  for (std::uint16_t i = 0; i < 5; ++i) cells += labelsst(0, i, i);
  // -5 shifted left by 2 is 0xFFFFFFEC, and with the integer bit 0xFFFFFFEE. Reading it back needs
  // a shift that keeps the sign; an unsigned one would give a large positive number.
  cells += rk_record(1, 0, static_cast<std::uint32_t>(-5) << 2 | 0x2);  // integer
  cells += rk_record(1, 1, 1234u << 2 | 0x3);                           // integer / 100
  cells += rk_record(1, 2, 0x3FF80000);                                 // the high half of 1.5
  cells += rk_record(1, 3, 0x3FF80000 | 0x1);                           // 1.5 / 100
  // Only row and column are taken from the cell head, since each of the three values has a format
  // index of its own in front. The closing 3 is the last column, so the values fill columns 1 to
  // 3.
  cells += record(0x00BD, cell_head(2, 1).substr(0, 4) + u16le(0x0F) + u32le(1u << 2 | 2) +
                              u16le(0x0F) + u32le(2u << 2 | 2) + u16le(0x0F) + u32le(3u << 2 | 2) +
                              u16le(3));  // MULRK B3:D3
  cells += number_record(3, 0, 79991234567.0);
  cells += boolerr(3, 1, 1, false);
  // With the error flag set, 0x07 is the code of #DIV/0!; 0x2A in the formula below is that of
  // #N/A.
  cells += boolerr(3, 2, 0x07, true);
  cells += boolerr(3, 3, 0, false);
  cells += formula(4, 0, f64le(-84));
  cells += formula(4, 1, special_result(1, 1));
  cells += formula(4, 2, special_result(2, 0x2A));
  // Announces a text result, which the reader has to hold open until the STRING record two records
  // later.
  cells += formula(4, 3, special_result(0, 0));
  cells += record(0x04BC, "shared formula");  // may stand between a FORMULA and its STRING
  cells += record(0x0207, latin1_string("from formula"));
  cells += formula(4, 4, special_result(3, 0));  // an empty text result: an empty cell
  cells += label(5, 0, "label text");
  cells += record(0x0201, cell_head(5, 1));  // BLANK: formatting only
  cells += record(0x00BE,
                  cell_head(5, 2).substr(0, 4) + u16le(0x0F) + u16le(0x0F) + u16le(3));  // MULBLANK
  // A formula's text result begun compressed and continued in UTF-16.
  cells += formula(5, 4, special_result(0, 0));
  // The length of 10 covers both records: 3 characters here and 7 after the restated flag in the
  // CONTINUE.
  cells += record(0x0207, u16le(10) + std::string(1, '\0') + "abc");
  cells += record(0x003C, std::string(1, '\x01') + utf16le(u"defghiЖ"));
  // The farthest cell sets the size of the range, 8 rows by 6 columns. It also leaves row 6
  // without any record, which must still appear as a row of empty cells.
  cells += label(7, 5, "far");
  const std::string chart =
      bof(0x0020) + number_record(0, 0, 99) + label(20, 20, "chart") + record(0x000A, "");
  const std::string stream =
      biff_workbook({{"Cells", cells, 0},
                     {"Zweites Blatt", chart + label(0, 0, "after the chart"), 1},
                     {"", "", 0, u"Лист 3"}},
                    shared_strings());
  const std::string bytes = xls_file(stream);

  auto book = open_xls(bytes);
  ASSERT_TRUE(book) << book.error().message();
  EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Cells", "Zweites Blatt", "Лист 3"}));
  auto range = (*book)->read_range(0, RangeLimits{});
  ASSERT_TRUE(range) << range.error().message();
  // RK integers come back as Integer, but a NUMBER record or a numeric formula gives a Number even
  // for a whole value such as -84. Blank cells and the empty text result all give Empty.
  const std::vector<std::vector<CellValue>> want = {
      {text("plain"), text("Жук"), text("rich"), text("abcdЖЖЖЖЖЖ"), text("tail"), empty()},
      {integer(-5), number(12.34), number(1.5), number(0.015), empty(), empty()},
      {empty(), integer(1), integer(2), integer(3), empty(), empty()},
      {number(79991234567.0), boolean(true), error("#DIV/0!"), boolean(false), empty(), empty()},
      {number(-84), boolean(true), error("#N/A"), text("from formula"), empty(), empty()},
      {text("label text"), empty(), empty(), empty(), text("abcdefghiЖ"), empty()},
      {empty(), empty(), empty(), empty(), empty(), empty()},
      {empty(), empty(), empty(), empty(), empty(), text("far")},
  };
  EXPECT_EQ(range->width, 6u);
  ASSERT_EQ(range->rows.size(), want.size());
  for (std::size_t r = 0; r < want.size(); ++r) {
    ASSERT_EQ(range->rows[r].size(), 6u);
    for (std::size_t c = 0; c < 6; ++c) {
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
      expect_cell(range->rows[r][c], want[r][c]);
    }
  }

  // The chart embedded in the second sheet has cells of its own that are not the sheet's.
  auto second = (*book)->read_range(1, RangeLimits{});
  ASSERT_TRUE(second) << second.error().message();
  ASSERT_EQ(second->rows.size(), 1u);
  // Had the chart's cells been taken in, the label at row 20, column 20 would have made the range
  // 21 by 21.
  ASSERT_EQ(second->width, 1u);
  expect_cell(second->rows[0][0], text("after the chart"));

  // Three sheets have the indexes 0 to 2, so 3 is the first one past the end.
  auto past = (*book)->read_range(3, RangeLimits{});
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), Error::no_such_sheet());
}

// DATEMODE belongs to the workbook's globals, so it is passed there and not among the sheet's
// cells. Without the record the 1900 system applies.
TEST(xls_reader, the_datemode_record_tells_the_date_system) {
  const struct {
    const char* name;
    std::string globals;
    bool want;
  } rows[] = {
      {"no DATEMODE", "", false},
      {"1900 dates", record(0x0022, u16le(0)), false},
      {"1904 dates", record(0x0022, u16le(1)), true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto book = open_xls(xls_file(biff_workbook({{"S", label(0, 0, "x"), 0}}, r.globals)));
    ASSERT_TRUE(book) << book.error().message();
    EXPECT_EQ((*book)->dates_from_1904(), r.want);
  }
}

// The limits apply to the span from the first used row or column to the last, not to the highest
// index: rows 10 to 10010 span 10001, a header and 10000 more, and columns 3 to 258 span 256. One
// further in either direction fails. Rows without cells count too, as these sheets hold only two
// or three records.
TEST(xls_reader, used_range_limits) {
  const struct {
    const char* name;
    std::string cells;
    std::size_t rows, width;  // when it reads
    const char* error;        // otherwise
  } rows[] = {
      {"10001 rows", number_record(10, 0, 1) + number_record(10010, 0, 2), 10001, 1, nullptr},
      {"10002 rows", number_record(10, 0, 1) + number_record(10011, 0, 2), 0, 0,
       "too many rows (maximum 10000)"},
      {"rows out of order", number_record(10011, 0, 1) + number_record(10, 0, 2), 0, 0,
       "too many rows (maximum 10000)"},
      {"256 columns", number_record(0, 3, 1) + number_record(0, 258, 2), 1, 256, nullptr},
      {"257 columns", number_record(0, 3, 1) + number_record(0, 259, 2), 0, 0,
       "invalid input: too many columns (maximum 256)"},
      {"too wide and too tall: the rows are told",
       number_record(0, 0, 1) + number_record(0, 300, 1) + number_record(12000, 0, 1), 0, 0,
       "too many rows (maximum 10000)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string bytes = xls_file(biff_workbook({{"S", r.cells, 0}}));
    auto book = open_xls(bytes);
    ASSERT_TRUE(book) << book.error().message();
    auto range = (*book)->read_range(0, RangeLimits{});
    if (r.error == nullptr) {
      ASSERT_TRUE(range) << range.error().message();
      EXPECT_EQ(range->rows.size(), r.rows);
      EXPECT_EQ(range->width, r.width);
    } else {
      ASSERT_FALSE(range);
      EXPECT_EQ(range.error().message(), r.error);
      // The kind expected is derived from the message, so a new case needs an error text that
      // starts with "too many rows" or is about columns.
      EXPECT_EQ(range.error().kind(), std::string_view(r.error).starts_with("too many rows")
                                          ? ErrorKind::TooManyRows
                                          : ErrorKind::TooManyColumns);
    }
  }
}

TEST(xls_reader, a_range_made_large_by_a_stray_cell_holds_only_its_cells) {
  // Shared strings out of column order and one number at the far corner: the sparse range
  // stores the five cells where they are, and its dense form has them at the same places.
  const std::string cells = labelsst(2, 4, 1) + labelsst(2, 1, 0) + number_record(0, 1, 7) +
                            labelsst(9, 1, 4) + number_record(4999, 255, 42);
  const std::string bytes = xls_file(biff_workbook({{"S", cells, 0}}, shared_strings()));
  auto book = open_xls(bytes);
  ASSERT_TRUE(book) << book.error().message();
  auto sparse = (*book)->read_cells(0, RangeLimits{});
  ASSERT_TRUE(sparse) << sparse.error().message();
  // Rows 0 to 4999 are all present, even those without a cell; only the cells within a row are
  // sparse.
  ASSERT_EQ(sparse->rows.size(), 5000u);
  EXPECT_EQ(sparse->width, 255u);  // columns B to IV
  std::size_t stored = 0;
  for (const auto& row : sparse->rows) stored += row.size();
  EXPECT_EQ(stored, 5u);
  ASSERT_EQ(sparse->rows[2].size(), 2u);
  // Stored columns count from the range's first column, which is column 1 here: column 1 becomes 0
  // and column 4 becomes 3. Within a row they are sorted, although the record for column 4 came
  // first.
  EXPECT_EQ(sparse->rows[2][0].col, 0u);
  EXPECT_EQ(sparse->rows[2][0].value.text, "plain");
  EXPECT_EQ(sparse->rows[2][1].col, 3u);
  EXPECT_EQ(sparse->rows[2][1].value.text, "Жук");

  auto dense = (*book)->read_range(0, RangeLimits{});
  ASSERT_TRUE(dense) << dense.error().message();
  ASSERT_EQ(dense->rows.size(), 5000u);
  // The dense form fills each row to the full width, 1,275,000 cells in place of 5.
  for (const auto& row : dense->rows) ASSERT_EQ(row.size(), 255u);
  EXPECT_EQ(dense->rows[0][0].number, 7.0);
  EXPECT_EQ(dense->rows[2][0].text, "plain");
  EXPECT_EQ(dense->rows[2][3].text, "Жук");
  EXPECT_EQ(dense->rows[9][0].text, "tail");
  EXPECT_EQ(dense->rows[4999][254].number, 42.0);
  EXPECT_EQ(dense->rows[4999][253].kind, CellKind::Empty);
}

// The budget counts a shared string again for each cell that uses it. With 12 bytes, "abcd" fits
// three times exactly; a fourth use makes 16 and fails. Text held in the cells themselves counts
// likewise: 7 + 7 = 14.
TEST(xls_reader, text_is_bounded_over_the_whole_range_counting_every_shared_copy) {
  RangeLimits limits;
  limits.max_text_bytes = 12;
  const std::string sst =
      record(0x00FC, u32le(1) + u32le(1) + u16le(4) + std::string(1, '\0') + "abcd");
  // Must outlive the table below, whose error pointers point into it.
  const std::string over = "the sheet holds more text than can be read (over 12 bytes)";
  const struct {
    const char* name;
    std::string cells;
    const char* error;  // nullptr when the range reads
  } rows[] = {
      {"a shared string used three times fills the budget",
       labelsst(0, 0, 0) + labelsst(0, 1, 0) + labelsst(0, 2, 0), nullptr},
      {"used four times",
       labelsst(0, 0, 0) + labelsst(0, 1, 0) + labelsst(1, 0, 0) + labelsst(1, 1, 0), over.c_str()},
      {"texts in the cells over the budget", label(0, 0, "abcdefg") + label(0, 1, "abcdefg"),
       over.c_str()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string bytes = xls_file(biff_workbook({{"S", r.cells, 0}}, sst));
    auto book = open_xls(bytes);
    ASSERT_TRUE(book) << book.error().message();
    auto range = (*book)->read_range(0, limits);
    if (r.error == nullptr) {
      ASSERT_TRUE(range) << range.error().message();
      EXPECT_EQ(range->rows.at(0).at(2).text, "abcd");
      continue;
    }
    ASSERT_FALSE(range);
    EXPECT_EQ(range.error(), Error::excel_read(r.error).in_format("XLS"));
  }
}

// A sheet of half a megabyte or more is read in pieces cut where a row starts, where there are
// cores for it; the cells, errors and limits are those of one pass through it.
TEST(xls_reader, a_large_sheet_gives_the_cells_errors_and_limits_of_one_pass) {
  const std::string long_text(200, 'x');
  // A full row takes about 245 bytes in the stream, so 3000 of them, some 735,000 bytes, are over
  // the size from which a sheet is read in pieces.
  const auto one_row = [&](std::uint16_t r) {
    return labelsst(r, 0, 0) + number_record(r, 1, r) + label(r, 2, long_text);
  };
  // `to` is not included, so rows_in(0, 1499) ends with row 1498 and adjoining calls neither
  // repeat nor skip a row.
  const auto rows_in = [&](std::uint16_t from, std::uint16_t to) {
    std::string out;
    for (std::uint16_t r = from; r < to; ++r) out += one_row(r);
    return out;
  };
  // Row 1499's formula takes its text from the STRING record after row 1500's cells.
  const std::string pending_text = rows_in(0, 1499) + one_row(1499) +
                                   formula(1499, 3, special_result(0, 0)) + one_row(1500) +
                                   record(0x0207, latin1_string("result")) + rows_in(1501, 3000);
  // Three bytes cannot hold even the row and column of a cell. Placed after 2990 good rows, the
  // damage must fail the whole read and not just drop the end of the sheet.
  const std::string damaged = record(0x00FD, "abc");
  RangeLimits small_budget;
  // Each row adds 5 bytes for "plain" and 200 for the long text. The budget belongs to the sheet
  // as a whole, so the pieces' texts must be added up even if no single piece goes over it.
  small_budget.max_text_bytes = 400000;  // the 3000 rows hold about 615 kB of text
  const struct {
    const char* name;
    std::string cells;
    RangeLimits limits;
    std::optional<Error> error;  // nothing when the range reads
  } cases[] = {
      {"rows in order", rows_in(0, 3000), {}, std::nullopt},
      {"the later rows first", rows_in(1500, 3000) + rows_in(0, 1500), {}, std::nullopt},
      {"a formula's text after the next row's cells", pending_text, {}, std::nullopt},
      {"a damaged record near the end",
       rows_in(0, 2990) + damaged,
       {},
       Error::excel_read("LABELSST record is too short").in_format("XLS")},
      {"more text than the budget over all pieces", rows_in(0, 3000), small_budget,
       Error::excel_read("the sheet holds more text than can be read (over 400000 bytes)")
           .in_format("XLS")},
      {"10002 rows over all pieces",
       rows_in(0, 2000) +
           [] {
             // These rows hold one number each, at 18 bytes a record. Together with the 2000 full
             // rows they keep the sheet above the size for pieces, while its text stays near 410
             // kB.
             std::string rest;
             for (std::uint16_t r = 2000; r < 10002; ++r) rest += number_record(r, 0, r);
             return rest;
           }(),
       {},
       Error::too_many_rows(10000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto book = open_xls(xls_file(biff_workbook({{"S", c.cells, 0}}, shared_strings())));
    ASSERT_TRUE(book) << book.error().message();
    auto range = (*book)->read_range(0, c.limits);
    if (c.error) {
      ASSERT_FALSE(range);
      EXPECT_EQ(range.error().message(), c.error->message());
      continue;
    }
    ASSERT_TRUE(range) << range.error().message();
    // All cases that read hold the rows 0 to 2999, whatever order they are stored in, so row r
    // must always be found at index r.
    ASSERT_EQ(range->rows.size(), 3000u);
    for (std::uint16_t r = 0; r < 3000; ++r) {
      const auto& cells = range->rows[r];
      // Not exactly 3, because the formula in column 3 widens every row of its case to 4.
      ASSERT_GE(cells.size(), 3u) << "row " << r;
      ASSERT_EQ(cells[0].text, "plain") << "row " << r;
      ASSERT_EQ(cells[1].number, r) << "row " << r;
      ASSERT_EQ(cells[2].text, long_text) << "row " << r;
    }
    if (std::string_view(c.name).starts_with("a formula")) {
      // Fails if a cut between the formula and its STRING record loses the text, or if the text
      // goes to a cell of row 1500.
      ASSERT_EQ(range->rows[1499].size(), 4u);
      EXPECT_EQ(range->rows[1499][3].text, "result");
    }
  }
}

// A sheet of about 18 MB that stands for some 6.4 GB of text: 5001 times 256 cells, each using the
// same 5,000-byte string. Rows and columns stay within their limits, so only the text budget can
// end the read, and it is passed at the 13,422nd cell.
TEST(xls_reader, one_long_shared_string_in_every_cell_fails_within_the_bounds) {
  std::string cells;
  // 14 bytes a cell: the record's 4-byte header, 6 for the cell head and 4 for the string's index.
  cells.reserve(5001u * 256 * 14);
  for (std::uint16_t row = 0; row < 5001; ++row) {
    for (std::uint16_t col = 0; col < 256; ++col) cells += labelsst(row, col, 0);
  }
  const std::string sst =
      record(0x00FC, u32le(1) + u32le(1) + latin1_string(std::string(5000, 'x')));
  const std::string bytes = xls_file(biff_workbook({{"S", cells, 0}}, sst));
  // Runs in a child so that the resources of this read are measured apart from the test program's
  // own. The outcome travels back as text, "read" if the sheet was wrongly accepted.
  const auto usage = testing::run_in_child([&] {
    auto book = open_xls(bytes);
    if (!book) return book.error().message();
    auto got = (*book)->read_range(0, RangeLimits{});
    return got ? std::string("read") : got.error().message();
  });
  EXPECT_EQ(
      usage.outcome,
      "Excel read error: XLS: the sheet holds more text than can be read (over 67108864 bytes)");
  testing::expect_within_hostile_bounds(usage);
}

// Each case damages one thing and names the exact message, so that a file failing for some other
// reason is noticed.
TEST(xls_reader, damaged_or_unreadable_workbooks_fail_naming_the_problem) {
  const std::string sheet = label(0, 0, "x");
  const std::string good = biff_workbook({{"S", sheet, 0}});
  // The sheet's offset is the BOUNDSHEET's first field, right after the globals' BOF.
  const std::size_t offset_at = bof(5).size() + 4;
  // Works on a copy, so that `good` stays intact for the other cases.
  auto with_offset = [&](std::uint32_t offset) {
    std::string s = good;
    set32(s, offset_at, offset);
    return s;
  };
  // `fails_on_open` tells which step must report the problem. Several cases rest on the end of
  // `good` being the LABEL record followed by a 4-byte EOF: going back over both gives the LABEL's
  // offset, and dropping the last 4 bytes removes just the EOF. The record past the end claims 255
  // bytes and has 3; its header is built with an explicit length because it contains zero bytes.
  // The cut LABEL claims 50 characters, and its row 2, column 1 is told as B3.
  const struct {
    const char* name;
    std::string file;
    bool fails_on_open;
    const char* error;
  } rows[] = {
      {"not a compound file", "Name;Phone\nJane;123\n", true,
       "XLS: compound file: not a compound file"},
      {"no workbook stream", build_compound_file({{"WordDocument", std::string(5000, 'x')}}), true,
       "XLS: the compound file holds no Workbook stream"},
      {"encrypted", xls_file(bof(5) + record(0x002F, std::string(54, '\x01')) + record(0x000A, "")),
       true, "XLS: the workbook is encrypted"},
      {"BIFF5, in the stream named Book",
       build_compound_file(
           {{"Book", record(0x0809, u16le(0x0500) + u16le(5) + std::string(4, '\0')) +
                         record(0x000A, "")}}),
       true, "XLS: only BIFF8 workbooks (Excel 97 and later) are supported"},
      {"no BOF first", xls_file(record(0x000A, "") + good), true,
       "XLS: the workbook stream does not start with a BOF record"},
      {"globals without EOF", xls_file(bof(5)), true,
       "XLS: the workbook globals end without an EOF record"},
      {"record past the end", xls_file(bof(5) + std::string("\x85\x00\xFF\x00", 4) + "abc"), true,
       "XLS: a record runs past the end of the stream"},
      {"sheet outside the stream", xls_file(with_offset(1'000'000)), false,
       "XLS: sheet 'S' starts outside the workbook stream"},
      // The sheet's LABEL record instead of its BOF.
      {"sheet not at a BOF",
       xls_file(with_offset(static_cast<std::uint32_t>(good.size() - sheet.size() - 4))), false,
       "XLS: sheet 'S' does not start with a BOF record"},
      {"sheet cut off before its EOF", xls_file(good.substr(0, good.size() - 4)), false,
       "XLS: sheet 'S' ends without an EOF record"},
      {"shared string past the table",
       xls_file(biff_workbook({{"S", labelsst(0, 0, 7), 0}}, shared_strings())), false,
       "XLS: shared string 7 is past the table of 5 strings"},
      {"no shared string table", xls_file(biff_workbook({{"S", labelsst(0, 0, 0), 0}})), false,
       "XLS: a text cell refers to a shared string table that is missing"},
      {"shared string table cut short",
       xls_file(biff_workbook(
           {{"S", labelsst(0, 0, 1), 0}},
           record(0x00FC, u32le(2) + u32le(2) + u16le(1) + std::string(1, '\0') + "a"))),
       false, "XLS: the shared string table is cut short"},
      {"NUMBER too short",
       xls_file(biff_workbook({{"S", record(0x0203, cell_head(0, 0) + "1234"), 0}})), false,
       "XLS: NUMBER record is too short"},
      {"MULRK of a wrong length",
       xls_file(biff_workbook({{"S", record(0x00BD, cell_head(0, 0) + "12345"), 0}})), false,
       "XLS: MULRK record has a wrong length"},
      {"LABEL cut short",
       xls_file(biff_workbook(
           {{"S", record(0x0204, cell_head(2, 1) + u16le(50) + std::string(1, '\0') + "abc"), 0}})),
       false, "XLS: the text of cell B3 is cut short"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto book = open_xls(r.file);
    // A placeholder; both branches below replace it before it is checked, or leave the test.
    Error got = Error::empty_result();
    if (!book) {
      EXPECT_TRUE(r.fails_on_open);
      got = book.error();
    } else {
      EXPECT_FALSE(r.fails_on_open);
      auto range = (*book)->read_range(0, RangeLimits{});
      ASSERT_FALSE(range);
      got = range.error();
    }
    // The reader names its format as data; the message words it in front of the description.
    EXPECT_EQ(got.format(), "XLS");
    // The table leaves out the "Excel read error: " that begins each of these messages.
    EXPECT_EQ(got.message(), std::string("Excel read error: ") + r.error);
  }
}

}  // namespace
}  // namespace lumaro::workbook
