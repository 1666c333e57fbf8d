#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/excel.hpp"
#include "engine/tests/child_usage.hpp"
#include "engine/tests/compound_file_builder.hpp"
#include "engine/tests/tall_workbook.hpp"
#include "engine/tests/workbook_grid.hpp"
#include "engine/tests/zip_fixture.hpp"

namespace lumaro {
namespace {

using testing::read_file;
using testing::workbook_path;
using workbook::CellKind;
using workbook::CellValue;

CellValue number(double v) { return {CellKind::Number, false, 0, v, {}}; }

TEST(cell_to_string, renders_each_kind_of_value) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    CellValue cell;
    std::string want;
  } rows[] = {
      {"integer", {CellKind::Integer, false, 79991234567, 0, {}}, "79991234567"},
      {"negative integer", {CellKind::Integer, false, -42, 0, {}}, "-42"},
      {"phone stored as a number", number(79991234567.0), "79991234567"},
      {"integral number", number(100), "100"},
      {"negative integral number", number(-42), "-42"},
      {"negative zero", number(-0.0), "0"},
      {"largest integral below 1e15", number(999999999999999.0), "999999999999999"},
      {"1e15", number(1e15), "1000000000000000"},
      {"2e20", number(2e20), "200000000000000000000"},
      {"1e21, past where shortest forms switch to exponents", number(1e21),
       "1000000000000000000000"},
      {"0.1", number(0.1), "0.1"},
      {"1234.5", number(1234.5), "1234.5"},
      {"noon of 15 January 2024", number(45306.5), "45306.5"},
      {"a time", number(0.5), "0.5"},
      {"1.5e-7", number(1.5e-7), "0.00000015"},
      {"-1.5e-7", number(-1.5e-7), "-0.00000015"},
      {"fraction with many digits", number(123456789012345.6), "123456789012345.6"},
      {"smallest subnormal", number(5e-324), "0." + std::string(323, '0') + "5"},
      {"largest double", number(1.7976931348623157e308),
       "17976931348623157" + std::string(292, '0')},
      {"NaN reads like an error", number(std::nan("")), ""},
      {"infinity reads like an error", number(inf), ""},
      {"minus infinity reads like an error", number(-inf), ""},
      {"text unchanged", {CellKind::Text, false, 0, 0, "  Jane \t"}, "  Jane \t"},
      {"true", {CellKind::Boolean, true, 0, 0, {}}, "TRUE"},
      {"false", {CellKind::Boolean, false, 0, 0, {}}, "FALSE"},
      {"error", {CellKind::Error, false, 0, 0, "#DIV/0!"}, ""},
      {"empty", {}, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(cell_to_string(r.cell), r.want);
  }
}

std::string long_text(std::size_t chars) {
  std::string s;
  for (std::size_t i = 0; i < chars / 10; ++i) s += "abcdeАБВГД";
  return s;
}

using Rows = std::vector<Row>;

// The Values sheet of the features workbooks, as the spreadsheet reader renders and cleans it.
// The first row is as wide as the sheet's used range; the others end at their last value.
Rows values_sheet() {
  return {
      {"label", "value", "", ""},
      {"phone number", "79991234567"},
      {"decimal", "1234.5"},
      {"negative", "-42"},
      {"1e15", "1000000000000000"},
      {"date", "45306"},
      {"time", "0.5"},
      {"date-time", "45306.5"},
      {"true", "TRUE"},
      {"false", "FALSE"},
      {"division by zero"},
      {"formula", "-84"},
      {"text formula", "abcd"},
      {},
      {"spaces", "padded text"},
      {"long text", long_text(5000)},
      {"leading zero", "7"},
      {"cyrillic", "Иван Петров"},
      {"tiny", "0.00000015"},
      {"huge", "200000000000000000000"},
      {},
      {},
      {"last", "end", "", "3"},
  };
}

TEST(read_sheet, features_workbooks_of_every_format_and_producer) {
  const struct {
    const char* file;
    std::vector<std::pair<std::size_t, std::string>> differences;  // (row, value column text)
  } rows[] = {
      {"features-libreoffice.xlsx", {}},
      {"features-sheetjs.xlsx", {}},
      {"features-sheetjs.xlsb", {}},
      // LibreOffice caches a text formula's result in XLS as the number 0.
      {"features-libreoffice.xls", {{12, "0"}}},
      // SheetJS keeps at most 255 characters of a text in XLS.
      {"features-sheetjs.xls", {{15, long_text(250) + "abcde"}}},
      // ODS dates and times are their ISO 8601 text.
      {"features-libreoffice.ods",
       {{5, "2024-01-15"}, {6, "PT12H00M00S"}, {7, "2024-01-15T12:00:00"}}},
      // SheetJS writes ODS dates as plain numbers.
      {"features-sheetjs.ods", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const std::string bytes = read_file(workbook_path(r.file));
    Rows want = values_sheet();
    for (const auto& [row, value] : r.differences) want[row].set(1, value);

    auto values = read_sheet(bytes, 0);
    ASSERT_TRUE(values) << values.error().message();
    EXPECT_EQ(values->sheets, (std::vector<std::string>{"Values", "Hidden", "Merged", "Empty"}));
    ASSERT_EQ(values->rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(values->rows[i], want[i]) << "row " << i;
    // The date cell of row 5 (2024-01-15) reads as a birthday: a serial of the workbook's
    // 1900 date system in the Excel formats, ISO text in LibreOffice's ODS.
    const bool ods = std::string_view(r.file).ends_with(".ods");
    EXPECT_EQ(values->serials, ods ? DateSerials::None : DateSerials::From1900);
    if (!std::string_view(r.file).starts_with("features-sheetjs.ods")) {
      EXPECT_EQ(parse_cell_birthday(values->rows[5][1], {values->serials, false}), "2024-01-15");
    }

    auto hidden = read_sheet(bytes, 1);
    ASSERT_TRUE(hidden) << hidden.error().message();
    EXPECT_EQ(hidden->rows, (Rows{{"secret", "1"}}));
    auto merged = read_sheet(bytes, 2);
    ASSERT_TRUE(merged) << merged.error().message();
    EXPECT_EQ(merged->rows, (Rows{{"Merged title", "", ""}, {"a", "b", "c"}}));
    auto empty = read_sheet(bytes, 3);
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_TRUE(empty->rows.empty());
    EXPECT_EQ(empty->sheets.size(), 4u);
    auto past = read_sheet(bytes, 4);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), Error::no_such_sheet());
  }
}

TEST(read_sheet, a_header_and_10000_rows_read_and_one_more_row_fails) {
  // The office-made files, a header and 5000 rows and a header and 5001, read in full.
  for (const char* file :
       {"limits-libreoffice.xlsx", "limits-libreoffice.xls", "limits-libreoffice.ods",
        "limits-sheetjs.xlsx", "limits-sheetjs.xls", "limits-sheetjs.xlsb", "limits-sheetjs.ods"}) {
    SCOPED_TRACE(file);
    const std::string bytes = read_file(workbook_path(file));
    auto full = read_sheet(bytes, 0);
    ASSERT_TRUE(full) << full.error().message();
    ASSERT_EQ(full->rows.size(), 5001u);
    EXPECT_EQ(full->rows[0], (std::vector<std::string>{"Name", "Phone"}));
    EXPECT_EQ(full->rows[5000], (std::vector<std::string>{"Contact 5000", "79990005000"}));
    auto more = read_sheet(bytes, 1);
    ASSERT_TRUE(more) << more.error().message();
    ASSERT_EQ(more->rows.size(), 5002u);
    EXPECT_EQ(more->rows[5001], (std::vector<std::string>{"Contact 5001", "79990005001"}));
  }
  // As many data rows as contacts we write, and one row more.
  auto at_limit = read_sheet(testing::tall_xlsx(MAX_SHEET_ROWS), 0);
  ASSERT_TRUE(at_limit) << at_limit.error().message();
  ASSERT_EQ(at_limit->rows.size(), 10001u);
  EXPECT_EQ(at_limit->rows[10000], (std::vector<std::string>{"Contact 10000", "79990010000"}));
  auto over = read_sheet(testing::tall_xlsx(MAX_SHEET_ROWS + 1), 0);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), Error::too_many_rows(10000));
}

TEST(read_sheet, the_format_comes_from_the_content_and_unknown_content_fails) {
  const std::string zip_of_nothing = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  const struct {
    const char* name;
    std::string bytes;
  } unreadable[] = {
      {"CSV text", "Name;Phone\nJane;+7 999 123-45-67\n"},
      {"no bytes", ""},
      {"an empty ZIP archive", zip_of_nothing},
      {"a compound file without a workbook",
       testing::build_compound_file({{"WordDocument", std::string(5000, 'x')}})},
      {"an XLSX cut in half", read_file(workbook_path("features-sheetjs.xlsx")).substr(0, 3000)},
      {"a word-processing package",
       workbook::fixture::make_zip(
           {{"_rels/.rels",
             "<Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
             "Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
             "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
            {"word/document.xml",
             "<w:document "
             "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"}})},
  };
  for (const auto& r : unreadable) {
    SCOPED_TRACE(r.name);
    auto read = read_sheet(r.bytes, 0);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), Error::excel_read("Cannot detect file format"));
    EXPECT_EQ(read.error().message(), "Excel read error: Cannot detect file format");
  }
}

TEST(read_sheet, a_password_protected_workbook_says_so) {
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"an XLS that LibreOffice encrypted", read_file(workbook_path("libreoffice-encrypted.xls"))},
      {"an encrypted XLSX package",
       testing::build_compound_file({{"EncryptionInfo", std::string(200, '\x04')},
                                     {"EncryptedPackage", std::string(5000, 'x')}})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto read = read_sheet(r.bytes, 0);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), ErrorKind::EncryptedWorkbook);
    EXPECT_EQ(read.error().message(), "Excel read error: XLS: the workbook is encrypted");
  }
}

TEST(read_sheet, a_failure_inside_the_selected_sheet_keeps_the_readers_description) {
  using namespace testing;
  const std::string labelsst = record(0x00FD, cell_head(0, 0) + std::string("\0\0\0\0", 4));
  const std::string bytes =
      xls_file(biff_workbook({{"Good", record(0x0204, cell_head(0, 0) + latin1_string("ok")), 0},
                              {"Broken", labelsst, 0}}));
  auto good = read_sheet(bytes, 0);
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_EQ(good->rows, (Rows{{"ok"}}));
  auto broken = read_sheet(bytes, 1);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(),
            Error::excel_read("a text cell refers to a shared string table that is missing")
                .in_format("XLS"));
}

TEST(read_sheet, cells_are_cleaned) {
  using namespace testing;
  std::string nul_and_cr = "a";
  nul_and_cr += '\0';
  nul_and_cr += "b\r\nc";
  const std::string cells = record(0x0204, cell_head(0, 0) + latin1_string(" \t padded \t ")) +
                            record(0x0204, cell_head(0, 1) + latin1_string(nul_and_cr)) +
                            record(0x0204, cell_head(0, 2) + latin1_string("   "));
  auto read = read_sheet(xls_file(biff_workbook({{"S", cells, 0}})), 0);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->rows, (Rows{{"padded", "ab\nc", ""}}));
}

// An ODS sheet of one number cell repeated over the whole range the limits allow: 10001 rows
// and 256 columns.
std::string ods_of_one_number(const std::string& value) {
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body><office:"
      "spreadsheet>"
      "<table:table table:name=\"S\"><table:table-row "
      "table:number-rows-repeated=\"10001\"><table:table-cell "
      "table:number-columns-repeated=\"256\" office:value-type=\"float\" office:value=\"" +
      value +
      "\"/></table:table-row></table:table></office:spreadsheet></office:body></"
      "office:document-content>";
  return workbook::fixture::make_zip(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

// An ODS sheet of 500 rows of 256 numbers of 309 digits, then 400 rows of 256 texts of one
// letter and 300 spaces: the numbers, once rendered, take the text held past the budget, and
// the texts, once trimmed, bring it back below.
std::string ods_over_budget_until_the_end() {
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
      "<office:spreadsheet><table:table table:name=\"S\">"
      "<table:table-row table:number-rows-repeated=\"500\"><table:table-cell "
      "table:number-columns-repeated=\"256\" office:value-type=\"float\" "
      "office:value=\"1.7976931348623157e308\"/></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"400\"><table:table-cell "
      "table:number-columns-repeated=\"256\" office:value-type=\"string\"><text:p>x<text:s "
      "text:c=\"300\"/></text:p></table:table-cell></table:table-row>"
      "</table:table></office:spreadsheet></office:body></office:document-content>";
  return workbook::fixture::make_zip(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

TEST(read_sheet, rendered_numbers_count_against_the_text_budget) {
  const struct {
    const char* name;
    std::string bytes;
    std::string outcome;
  } rows[] = {
      {"a full range of phone numbers reads", ods_of_one_number("79991234567"),
       "10001 rows of 79991234567"},
      {"a full range of the largest double, 309 digits each",
       ods_of_one_number("1.7976931348623157e308"),
       "Excel read error: ODS: the sheet holds more text than can be read (over 67108864 bytes)"},
      // The budget holds after every cell, not only after the last.
      {"over the budget in the first rows only", ods_over_budget_until_the_end(),
       "Excel read error: ODS: the sheet holds more text than can be read (over 67108864 bytes)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto usage = testing::run_in_child([&] {
      auto read = read_sheet(r.bytes, 0);
      if (!read) return read.error().message();
      return std::to_string(read->rows.size()) + " rows of " +
             std::string(read->rows.back().back());
    });
    EXPECT_EQ(usage.outcome, r.outcome);
    testing::expect_within_hostile_bounds(usage);
  }
}

}  // namespace
}  // namespace lumaro
