/*
 * Drives read_table from raw bytes to a finished table: the reader is picked, the first row is
 * judged to be header or data, fields are guessed, columns are counted and limits applied. Row 0
 * of the result is the header, taken from the input or generated as column letters, so row counts
 * here include it and data starts at row 1. Input comes from stored workbooks or is built in
 * memory by the small helpers. Failures come back as values, so each result is checked before it
 * is used.
 */
#include "engine/table.hpp"

#include <gtest/gtest.h>

#include "engine/duplicates.hpp"
#include "engine/tests/compound_file_builder.hpp"
#include "engine/tests/tall_workbook.hpp"
#include "engine/tests/workbook_grid.hpp"

namespace lumaro {
namespace {

using testing::read_file;
using testing::workbook_path;
using F = ContactField;

// Loaded once before the tests run and then only read. Both books hold the sheets Values, Hidden,
// Merged and Empty, in that order, and tests address them by index.
const std::string FEATURES_XLSX = read_file(workbook_path("features-sheetjs.xlsx"));
const std::string FEATURES_XLS = read_file(workbook_path("features-libreoffice.xls"));

TEST(column_name, bijective_base_26_letters) {
  const struct {
    std::size_t index;
    const char* want;
  } rows[] = {{0, "A"},   {25, "Z"},   {26, "AA"},  {27, "AB"},  {51, "AZ"},
              {52, "BA"}, {255, "IV"}, {701, "ZZ"}, {702, "AAA"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(column_name(r.index), r.want);
  }
}

// The extension counts in either letter case: ".csv" has it, while "csv" without a dot and
// "a.csv.xlsx" do not. The other names here go to the workbook reader, which fails on CSV text
// with the format error but opens XLSX bytes named .xls and the reverse.
TEST(read_table, the_reader_is_chosen_by_the_csv_extension_alone) {
  const std::string csv = "Name;Phone\nJane;+7 999 123-45-67\n";
  const struct {
    const char* path;
    const std::string& data;
    bool reads;
    std::size_t sheets;
  } rows[] = {
      {"Contacts.CSV", csv, true, 0},
      {"a.csv", csv, true, 0},
      {".csv", csv, true, 0},
      {"dir.xlsx/a.csv", csv, true, 0},
      {"a.csv.xlsx", csv, false, 0},
      {"a.cs", csv, false, 0},
      {"csv", csv, false, 0},
      {"contacts.xlsx", csv, false, 0},
      {"contacts.xls", FEATURES_XLSX, true, 4},  // the content decides the workbook kind
      {"contacts.xlsx", FEATURES_XLS, true, 4},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    auto table = read_table(r.path, r.data, 0, std::nullopt);
    if (!r.reads) {
      ASSERT_FALSE(table);
      EXPECT_EQ(table.error(), Error::excel_read("Cannot detect file format"));
      continue;
    }
    ASSERT_TRUE(table) << table.error().message();
    EXPECT_EQ(table->sheets.size(), r.sheets);
  }
}

TEST(read_table, header_decision_and_guessed_mapping) {
  const struct {
    const char* name;
    std::string csv;
    // Unset leaves the decision to read_table; true or false overrides it, even against header
    // words.
    std::optional<bool> has_header;
    bool want_header;
    Row want_row0;
    std::size_t want_rows;
    ColumnMapping want_mapping;
  } rows[] = {
      {"header words",
       "Name;Phone;Email\nJane;+7 999 123-45-67;jane@example.com\n",
       std::nullopt,
       true,
       {"Name", "Phone", "Email"},
       2,
       {{0, F::FullName}, {1, F::Phone}, {2, F::Email}}},
      {"a first row of data",
       "Jane Doe;+7 999 123-45-67;jane@example.com\n",
       std::nullopt,
       false,
       {"A", "B", "C"},
       2,
       {{0, F::FullName}, {1, F::Phone}, {2, F::Email}}},
      {"header words, but told there is no header",
       "Name;Phone\nJane;+7 999 123-45-67\n",
       false,
       false,
       {"A", "B"},
       3,
       {}},
      {"a header word beside an address is data",
       "Email;jane@example.com\n",
       std::nullopt,
       false,
       {"A", "B"},
       2,
       {{0, F::FullName}, {1, F::Email}}},
      {"words no guesser knows", "foo;bar\n1;2\n", std::nullopt, false, {"A", "B"}, 3, {}},
      {"data, but told it is a header",
       "Jane;+7 999 123-45-67\n",
       true,
       true,
       {"Jane", "+7 999 123-45-67"},
       1,
       {}},
      {"an empty header cell stays",
       "Name;;Phone\nJane;x;+7 999 123-45-67\n",
       std::nullopt,
       true,
       {"Name", "", "Phone"},
       2,
       {{0, F::FullName}, {2, F::Phone}}},
      {"a short header is padded with letters",
       "a;Phone;c\n1;2\n1;2;3;4;5\n",
       true,
       true,
       {"a", "Phone", "c", "D", "E"},
       3,
       {{1, F::Phone}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto table = read_table("in.csv", r.csv, 0, r.has_header);
    ASSERT_TRUE(table) << table.error().message();
    EXPECT_EQ(table->has_header, r.want_header);
    // Padding letters follow the column's own position: three header cells over a five-cell row
    // gain "D" and "E", not "A" and "B".
    EXPECT_EQ(table->rows.at(0), r.want_row0);
    EXPECT_EQ(table->rows.size(), r.want_rows);
    EXPECT_EQ(table->guessed_mapping, r.want_mapping);
    EXPECT_TRUE(table->sheets.empty());
  }
}

TEST(read_table, data_rows_are_neither_padded_nor_cut) {
  auto table = read_table("in.csv", "a;Phone;c\n1;2\n1;2;3;4;5\n", 0, true);
  ASSERT_TRUE(table) << table.error().message();
  // Only the header was stretched to five cells, so code that looks up a data cell by column must
  // first check this row's own size.
  EXPECT_EQ(table->rows[1], (Row{"1", "2"}));
  EXPECT_EQ(table->rows[2], (Row{"1", "2", "3", "4", "5"}));
}

// An XLS workbook of one sheet holding LABEL cells at zero-based (row, column).
struct Label {
  std::uint16_t row, col;
  const char* text;
};
// Writes one LABEL record per cell, in the order given, and wraps them as the only sheet.
// Positions left out get no record at all, which is how the tests below make gaps.
std::string labels_xls(std::initializer_list<Label> cells) {
  std::string records;
  for (const Label& cell : cells) {
    records += testing::record(
        0x0204, testing::cell_head(cell.row, cell.col) + testing::latin1_string(cell.text));
  }
  return testing::xls_file(testing::biff_workbook({{"Sheet1", records, 0}}));
}

// Five values span a range of 5000 rows by 256 columns. Filling it would mean 1,280,000 cells, so
// the rows between must come back with no cells.
TEST(read_table, a_stray_cell_far_out_costs_its_rows_not_the_range_of_empty_cells) {
  const std::string bytes = labels_xls({{0, 0, "Name"},
                                        {0, 1, "Phone"},
                                        {1, 0, "Ann"},
                                        {1, 1, "+7 916 123-45-67"},
                                        {4999, 255, "x"}});
  auto table = read_table("stray.xls", bytes, 0, std::nullopt);
  ASSERT_TRUE(table) << table.error().message();
  EXPECT_TRUE(table->has_header);
  ASSERT_EQ(table->rows.size(), 5000u);
  // The header row keeps the range's width, its blank cells blank.
  ASSERT_EQ(table->rows[0].size(), 256u);
  EXPECT_EQ(table->rows[0][2], "");
  EXPECT_EQ(table->rows[1], (Row{"Ann", "+7 916 123-45-67"}));
  for (std::size_t r = 2; r < 4999; ++r) ASSERT_TRUE(table->rows[r].empty()) << "row " << r;
  ASSERT_EQ(table->rows[4999].size(), 256u);
  EXPECT_EQ(table->rows[4999].back(), "x");
  ASSERT_EQ(table->columns.size(), 256u);
  // An entry is the number of filled data cells and the first of their values. The header "Phone"
  // is not counted, so one cell remains.
  EXPECT_EQ(table->columns[1], (ColumnStats{1, "+7 916 123-45-67"}));
  EXPECT_EQ(table->columns[2], (ColumnStats{0, ""}));
  EXPECT_EQ(table->columns[255], (ColumnStats{1, "x"}));
}

TEST(read_table, workbook_rows_equal_but_for_blank_cells_stay_exact_repeats) {
  // The first row, data here, came as wide as the range; the second has a blank cell.
  const std::string bytes =
      labels_xls({{0, 0, "Ann"}, {1, 0, "Ann"}, {1, 1, "   "}, {2, 0, "Bob"}, {2, 1, "b"}});
  auto table = read_table("repeats.xls", bytes, 0, false);
  ASSERT_TRUE(table) << table.error().message();
  ASSERT_EQ(table->rows.size(), 4u);
  EXPECT_EQ(table->rows[1], (Row{"Ann"}));
  // The blank cell after the second "Ann" is cut off, which makes the two rows equal.
  EXPECT_EQ(table->rows[2], (Row{"Ann"}));
  // Indexes are into rows with the header at 0, and the later copy is the one reported: rows 1 and
  // 2 match, so the result is 2.
  EXPECT_EQ(exact_repeats(table->rows, ColumnMapping{{0, F::FullName}}),
            (std::vector<std::size_t>{2}));
}

TEST(read_table, a_workbook_sheet_with_data_from_its_third_row_and_column) {
  auto table = read_table("book.xls", FEATURES_XLS, 0, std::nullopt);
  ASSERT_TRUE(table) << table.error().message();
  // "label" and "value" are no header words, so row 0 is generated.
  EXPECT_FALSE(table->has_header);
  EXPECT_EQ(table->rows[0], (Row{"A", "B", "C", "D"}));
  // Data rows end at their last value, the first sheet row too once it is data.
  EXPECT_TRUE(table->full_width_rows);
  EXPECT_EQ(table->rows[1], (Row{"label", "value"}));
  EXPECT_EQ(table->rows[2], (Row{"phone number", "79991234567"}));
  ASSERT_EQ(table->rows.size(), 24u);
  // The blank third cell stays because a value follows it; only blanks after the last value are
  // cut.
  EXPECT_EQ(table->rows[23], (Row{"last", "end", "", "3"}));
  // Hidden and empty sheets are listed too, so a position in this list is the sheet index
  // read_table takes.
  EXPECT_EQ(table->sheets, (std::vector<std::string>{"Values", "Hidden", "Merged", "Empty"}));
}

std::string csv_lines(const std::string& first, std::size_t lines) {
  std::string out = first;
  for (std::size_t i = 0; i < lines; ++i) out += "item " + std::to_string(i) + ";x\n";
  return out;
}

// A comma-separated line: after a first line without delimiters the comma is the delimiter.
std::string columns(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::string("v");
  return out + "\n";
}

// The limit of 10000 applies to data rows, so the header comes free. 10001 lines pass when the
// first is told to be the header and fail when it is data; a table at the limit has 10001 rows
// either way, because a missing header is generated.
TEST(read_table, row_and_column_limits) {
  // The argument counts data rows, so this sheet is 10001 rows tall with its header. Told there is
  // no header, that row becomes data and breaks the limit.
  const std::string at_limit = testing::tall_xlsx(10000);
  const std::string over_limit = testing::tall_xlsx(10001);
  const struct {
    const char* name;
    const char* path;
    std::string data;
    std::size_t sheet;
    std::optional<bool> has_header;
    std::size_t want_rows;  // when it reads
    const char* error;      // otherwise
  } rows[] = {
      {"CSV: a header and 10000 data lines", "a.csv", csv_lines("Name;Phone\n", 10000), 0,
       std::nullopt, 10001, nullptr},
      {"CSV: a header and 10001 data lines", "a.csv", csv_lines("Name;Phone\n", 10001), 0,
       std::nullopt, 0, "too many rows (maximum 10000)"},
      {"CSV: 10000 lines without a header", "a.csv", csv_lines("", 10000), 0, std::nullopt, 10001,
       nullptr},
      {"CSV: 10001 lines without a header", "a.csv", csv_lines("", 10001), 0, std::nullopt, 0,
       "too many rows (maximum 10000)"},
      {"CSV: 10001 lines, told they have a header", "a.csv", csv_lines("", 10001), 0, true, 10001,
       nullptr},
      {"workbook: a header and 10000 rows", "a.xlsx", at_limit, 0, std::nullopt, 10001, nullptr},
      {"workbook: 10001 rows told there is no header", "a.xlsx", at_limit, 0, false, 0,
       "too many rows (maximum 10000)"},
      {"workbook: a header and 10001 rows", "a.xlsx", over_limit, 0, std::nullopt, 0,
       "too many rows (maximum 10000)"},
      {"256 columns", "a.csv", "x\n" + columns(256), 0, std::nullopt, 3, nullptr},
      {"257 columns in a later row", "a.csv", "x\n" + columns(257), 0, std::nullopt, 0,
       "invalid input: too many columns (maximum 256)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto table = read_table(r.path, r.data, r.sheet, r.has_header);
    if (r.error != nullptr) {
      ASSERT_FALSE(table);
      EXPECT_EQ(table.error().message(), r.error);
      EXPECT_EQ(table.error().kind(), std::string_view(r.error).starts_with("too many rows")
                                          ? ErrorKind::TooManyRows
                                          : ErrorKind::TooManyColumns);
      continue;
    }
    ASSERT_TRUE(table) << table.error().message();
    EXPECT_EQ(table->rows.size(), r.want_rows);
  }
}

TEST(read_table, the_header_row_is_as_wide_as_the_widest_row) {
  auto table = read_table("a.csv", "x\n" + columns(256), 0, std::nullopt);
  ASSERT_TRUE(table) << table.error().message();
  ASSERT_EQ(table->rows[0].size(), 256u);
  EXPECT_EQ(table->rows[0].front(), "A");
  EXPECT_EQ(table->rows[0].back(), "IV");
  EXPECT_EQ(table->rows[1], (Row{"x"}));
}

TEST(read_table, columns_count_the_filled_data_cells_and_keep_the_first) {
  const struct {
    const char* name;
    const char* csv;
    std::optional<bool> has_header;
    // In the third case column 0 holds "Name", a blank and "Ann", giving {2, "Name"}; column 1 is
    // filled in all three lines, and column 2 only in the last. A cell of spaces counts as empty.
    std::vector<ColumnStats> want;
  } rows[] = {
      {"the header row is not counted, blanks and short rows are empty",
       "Name,Phone,Note,Extra\n,+7 999 000-00-01,\nAnn,,  \nBob,+7 999 000-00-02\n",
       std::nullopt,
       {{2, "Ann"}, {2, "+7 999 000-00-01"}, {0, ""}, {0, ""}}},
      {"a first row that is data counts and gives the sample",
       "ann@example.com,x\n,y\nbob@example.com\n",
       std::nullopt,
       {{2, "ann@example.com"}, {2, "x"}}},
      {"a first row told to be data, with a wider row after it",
       "Name,Phone\n,1\nAnn,2,3\n",
       false,
       {{2, "Name"}, {3, "Phone"}, {1, "3"}}},
      {"a wider data row widens the header and its columns",
       "Name,Phone\nAnn,,z\n",
       true,
       {{1, "Ann"}, {0, ""}, {1, "z"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto table = read_table("a.csv", r.csv, 0, r.has_header);
    ASSERT_TRUE(table) << table.error().message();
    EXPECT_EQ(table->columns, r.want);
    // One entry per header cell, so a column index is valid in both.
    EXPECT_EQ(table->columns.size(), table->rows[0].size());
  }
}

TEST(read_table, a_large_table_counts_its_columns_alike_on_any_number_of_threads) {
  // Columns first filled early, half way and in the last row, one widened by a late row.
  std::string csv = "A,B,C,D\n";
  for (int i = 0; i < 9000; ++i) {
    const std::string n = std::to_string(i);
    // Column 1 is filled when i divides by 3, 3000 times; column 2 from i = 5000 on, 4000 times.
    csv += "n" + n + "," + (i % 3 == 0 ? "x" + n : "") + "," + (i >= 5000 ? "late" + n : "");
    // Row 7000 already has three cells, so three more commas put "wide" in column 5, and column 4
    // exists without ever being filled.
    if (i == 7000) csv += ",,,wide";
    if (i == 8999) csv += ",last";
    csv += "\n";
  }
  const std::vector<ColumnStats> want{{9000, "n0"}, {3000, "x0"}, {4000, "late5000"},
                                      {1, "last"},  {0, ""},      {1, "wide"}};
  // However the rows are shared out, counts must add up and the earliest sample must win:
  // "late5000" would be lost if a later share's first value replaced it.
  for (const std::size_t threads : {1, 2, 3, 4, 7, 64}) {
    SCOPED_TRACE(threads);
    auto table = read_table("a.csv", csv, 0, true, std::nullopt, threads);
    ASSERT_TRUE(table) << table.error().message();
    EXPECT_EQ(table->columns, want);
    EXPECT_EQ(table->rows[0], (Row{"A", "B", "C", "D", "E", "F"}));
    EXPECT_EQ(table->rows.size(), 9001u);
  }
}

TEST(read_table, empty_inputs) {
  const std::string one_empty_sheet = testing::xls_file(testing::biff_workbook({{"Only", "", 0}}));
  const struct {
    const char* name;
    const char* path;
    const std::string data;
    std::size_t sheet;
    std::optional<bool> has_header;
    // An empty sheet still gives a table when the workbook has others, and its sheet list lets
    // another be picked. With nothing else to offer, the result is an error, even for a CSV told
    // it has a header.
    bool reads;  // an empty table; otherwise EmptyResult
    bool want_header;
  } rows[] = {
      {"an empty sheet beside others", "a.xlsx", FEATURES_XLSX, 3, std::nullopt, true, false},
      {"an empty sheet beside others, told it has a header", "a.xlsx", FEATURES_XLSX, 3, true, true,
       true},
      {"the only sheet, empty", "a.xls", one_empty_sheet, 0, std::nullopt, false, false},
      {"no bytes", "a.csv", "", 0, std::nullopt, false, false},
      {"blank lines only", "a.csv", "\n , ,\n\n", 0, true, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto table = read_table(r.path, r.data, r.sheet, r.has_header);
    if (!r.reads) {
      ASSERT_FALSE(table);
      EXPECT_EQ(table.error(), Error::empty_result());
      continue;
    }
    ASSERT_TRUE(table) << table.error().message();
    // One empty header row is kept, so rows[0] exists even for an empty table.
    EXPECT_EQ(table->rows, (std::vector<Row>{Row{}}));
    EXPECT_TRUE(table->columns.empty());
    EXPECT_EQ(table->has_header, r.want_header);
    EXPECT_TRUE(table->guessed_mapping.empty());
    EXPECT_EQ(table->sheets, (std::vector<std::string>{"Values", "Hidden", "Merged", "Empty"}));
  }
}

TEST(read_table, the_sheet_index_binds_workbooks_only) {
  // Four sheets use indexes 0 to 3, so 4 is the first one out of range.
  auto past = read_table("a.xlsx", FEATURES_XLSX, 4, std::nullopt);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), Error::no_such_sheet());
  auto csv = read_table("a.csv", "Name;Phone\nJane;1\n", 99, std::nullopt);
  ASSERT_TRUE(csv) << csv.error().message();
  EXPECT_EQ(csv->rows.size(), 2u);
  auto hidden = read_table("a.xlsx", FEATURES_XLSX, 1, false);
  ASSERT_TRUE(hidden) << hidden.error().message();
  // A hidden sheet is read like any other; told there is no header, its one data row follows
  // generated letters.
  EXPECT_EQ(hidden->rows, (std::vector<Row>{{"A", "B"}, {"secret", "1"}}));
}

}  // namespace
}  // namespace lumaro
