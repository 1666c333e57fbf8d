/*
 * Builds small workbooks in memory with the writer and checks the finished bytes from two sides:
 * the package is unpacked with libzip and its XML parts compared with golden files or literal
 * text, and the cells are read back with the project's own reader. Each case follows the same
 * path: add a worksheet, write cells by zero-based row and column, optionally freeze or fit, then
 * finish. Refusals come back as Result values, so most tests assert success before using what a
 * call returned. The last tests check column widths and cell references directly, with no
 * workbook.
 */
#include "engine/workbook/xlsx_writer.hpp"

#include "engine/excel.hpp"
#include "engine/tests/golden.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace lumaro::workbook {
namespace {

using testing::golden;

// Every part of a ZIP package, by name, read with libzip independently of the writer.
std::map<std::string, std::string> unzip(const std::string& bytes) {
  // Failures here are recorded without stopping, because the fatal gtest assertions need a
  // function that returns void. A caller then gets an empty map, and its at() lookup throws, which
  // gtest by default reports as a failed test.
  std::map<std::string, std::string> parts;
  zip_error_t error;
  zip_error_init(&error);
  // The zero leaves ownership of the buffer with the caller: libzip reads straight from bytes,
  // which must stay alive and unchanged until the archive is closed.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // ZIP_CHECKCONS adds stricter consistency checks on open, so a package whose central directory
  // and local headers disagree is rejected here even if a lenient reader would take it.
  zip_t* archive =
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    // A successful open hands the source over to the archive, which frees it on close. After a
    // failed open it still belongs to this function.
    if (source) zip_source_free(source);
    ADD_FAILURE() << "not a ZIP archive";
    return parts;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    // stat.size is the uncompressed size, so the single read below must fill the whole string, and
    // a short read or an error (-1) fails the comparison.
    std::string content(static_cast<std::size_t>(stat.size), '\0');
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    EXPECT_EQ(zip_fread(file, content.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    // The name is copied into the map key before zip_close, which matters because stat.name points
    // into memory held by the archive.
    parts[stat.name] = std::move(content);
  }
  zip_close(archive);
  return parts;
}

// Inner text of the shared-string items, in order (no nested markup is written).
std::string shared_strings_body(const std::string& xml) {
  // Starting at the first item skips the sst element's opening tag with its counts, so callers
  // compare items alone. The si and t tags stay in the slice, which lets tests see attributes such
  // as xml:space. A table with no items gives an empty string.
  const auto start = xml.find("<si>");
  const auto end = xml.rfind("</sst>");
  return start == std::string::npos ? std::string() : xml.substr(start, end - start);
}

TEST(xlsx_writer, package_holds_the_parts_of_a_minimal_workbook) {
  XlsxWriter writer;
  auto sheet = writer.add_worksheet("Contacts");
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(writer.write_text(*sheet, 0, 0, "Name"));
  auto bytes = writer.finish();
  ASSERT_TRUE(bytes) << bytes.error().message();
  const auto parts = unzip(*bytes);
  std::string names;
  // The map iterates in byte order, so the joined list doesn't depend on the order of the ZIP
  // entries. Comparing the full list also catches an extra part, not just an absent one.
  for (const auto& [name, content] : parts) names += name + "\n";
  EXPECT_EQ(names,
            "[Content_Types].xml\n_rels/.rels\ndocProps/app.xml\ndocProps/core.xml\n"
            "xl/_rels/workbook.xml.rels\nxl/sharedStrings.xml\nxl/styles.xml\nxl/workbook.xml\n"
            "xl/worksheets/sheet1.xml\n");
  EXPECT_EQ(parts.at("[Content_Types].xml"), golden("content_types.xml"));
  EXPECT_EQ(parts.at("xl/workbook.xml"), golden("workbook.xml"));
  EXPECT_EQ(parts.at("xl/_rels/workbook.xml.rels"), golden("workbook.xml.rels"));
}

TEST(xlsx_writer, frozen_fitted_sheet_matches_golden_parts) {
  XlsxWriter writer;
  auto sheet = writer.add_worksheet("Contacts");
  ASSERT_TRUE(sheet);
  // Written out of order, with one cell written twice: rows come out sorted, last text wins.
  ASSERT_TRUE(writer.write_text(*sheet, 1, 1, "+1 555 123-45-67"));
  ASSERT_TRUE(writer.write_text(*sheet, 0, 0, "Full Name"));
  ASSERT_TRUE(writer.write_text(*sheet, 0, 1, "Phone"));
  ASSERT_TRUE(writer.write_text(*sheet, 1, 0, "Jane"));
  ASSERT_TRUE(writer.write_text(*sheet, 1, 0, "Jane Smith"));
  // This is cell D3. It makes the sheet four columns wide and leaves A3 to C3 unwritten, which
  // must read back as empty cells so that the text keeps its column.
  ASSERT_TRUE(writer.write_text(*sheet, 2, 3, "Иван Петров"));
  ASSERT_TRUE(writer.write_text(*sheet, 3, 0, ""));  // writes nothing
  ASSERT_TRUE(writer.freeze_first_row(*sheet));
  ASSERT_TRUE(writer.fit_columns(*sheet));
  auto bytes = writer.finish();
  ASSERT_TRUE(bytes) << bytes.error().message();
  const auto parts = unzip(*bytes);
  EXPECT_EQ(parts.at("xl/worksheets/sheet1.xml"), golden("frozen_sheet1.xml"));
  EXPECT_EQ(parts.at("xl/sharedStrings.xml"), golden("frozen_shared_strings.xml"));

  auto read = read_sheet(*bytes, 0);
  ASSERT_TRUE(read) << read.error().message();
  // The first row is expected padded to the four columns of the sheet, while the second ends at
  // its last text. Three rows are expected, not four, since the empty text at row index 3 leaves
  // no row behind.
  const std::vector<Row> want{{"Full Name", "Phone", "", ""},
                              {"Jane Smith", "+1 555 123-45-67"},
                              {"", "", "", "Иван Петров"}};
  EXPECT_EQ(read->rows, want);
}

// Anything that varies between runs, such as a current time, a random id or the iteration order of
// addresses, can break this if it reaches the package.
TEST(xlsx_writer, equal_workbooks_give_identical_bytes) {
  const auto build = [] {
    XlsxWriter writer;
    auto sheet = writer.add_worksheet("A");
    // A non-fatal check is needed because the lambda returns a Result, and ASSERT_TRUE compiles
    // only where the return type is void.
    EXPECT_TRUE(writer.write_text(*sheet, 0, 0, "x"));
    return writer.finish();
  };
  auto first = build();
  auto second = build();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
}

// XML 1.0 can't carry most control characters, so they are written as an underscore, x, four hex
// digits and an underscore. Text that already looks like that must have its first underscore
// escaped, or a reader would decode it: _x0041_ becomes _x005F_ followed by x0041_. Near misses,
// such as a non-hex digit, two digits or a cut end, stay as they are. Quotes stay plain because
// this is element text, not an attribute.
TEST(xlsx_writer, text_is_escaped_for_xml_and_spreadsheet_readers) {
  const struct {
    const char* name;
    // A std::string allows the control character and the letter after it to be joined at run time.
    // In one literal the hex escape would take the b as a further digit.
    std::string text;
    // The xml:space attribute is expected just where whitespace could be lost: outer spaces,
    // doubled spaces, line feeds and tabs. Single inner spaces do without it.
    const char* want;
  } rows[] = {
      {"markup", "a & b <c> \"d\" 'e'", "<si><t>a &amp; b &lt;c&gt; \"d\" 'e'</t></si>"},
      {"control character", std::string("a\x01") + "b", "<si><t>a_x0001_b</t></si>"},
      {"carriage return", "a\rb", "<si><t>a_x000D_b</t></si>"},
      {"literal escape pattern", "_x0041_", "<si><t>_x005F_x0041_</t></si>"},
      {"not an escape pattern", "_x00G1_ and _x41_", "<si><t>_x00G1_ and _x41_</t></si>"},
      {"non-characters", "a\xEF\xBF\xBE\xEF\xBF\xBF", "<si><t>a_xFFFE__xFFFF_</t></si>"},
      {"line feed and tab", "a\n\tb", "<si><t xml:space=\"preserve\">a\n\tb</t></si>"},
      {"outer spaces", " a ", "<si><t xml:space=\"preserve\"> a </t></si>"},
      {"cyrillic and cjk", "Иван 中", "<si><t>Иван 中</t></si>"},
      {"markup at both ends", "&a<", "<si><t>&amp;a&lt;</t></si>"},
      {"escape pattern at the end", "ab_x00aF_", "<si><t>ab_x005F_x00aF_</t></si>"},
      {"cut escape pattern at the end", "ab_x00a", "<si><t>ab_x00a</t></si>"},
      {"other three-byte characters after EF", "\xEF\xBB\xBF\xEF\xBD\xB1\xEF\xBF\xBD",
       "<si><t>\xEF\xBB\xBF\xEF\xBD\xB1\xEF\xBF\xBD</t></si>"},
      {"two spaces inside", "a  b", "<si><t xml:space=\"preserve\">a  b</t></si>"},
      {"single spaces inside", "a b c", "<si><t>a b c</t></si>"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A new writer for each row keeps the shared-string table down to that row's one item, so the
    // whole body can be compared.
    XlsxWriter writer;
    auto sheet = writer.add_worksheet("S");
    ASSERT_TRUE(writer.write_text(*sheet, 0, 0, r.text));
    auto bytes = writer.finish();
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(shared_strings_body(unzip(*bytes).at("xl/sharedStrings.xml")), r.want);
  }
}

// Covers what the exact-XML cases can't: that the reader undoes each escape the writer makes. The
// long digit string must come back as text, with its leading zeros and all 22 digits, which a
// conversion to a number would lose.
TEST(xlsx_writer, escaped_text_reads_back_unchanged_with_our_reader) {
  const std::vector<std::string> texts{
      std::string("a\x01z"), "_x0041_",    "a\xEF\xBF\xBFz", "x & <y>",
      "tab\there",           "two\nlines", "Иван 中文",      "0012345678901234567890"};
  XlsxWriter writer;
  auto sheet = writer.add_worksheet("Sheet");
  // Texts go to column B with column A left empty, yet each row is expected to hold a single cell:
  // the rows read back begin at the first used column.
  for (std::uint32_t row = 0; row < texts.size(); ++row)
    ASSERT_TRUE(writer.write_text(*sheet, row, 1, texts[row]));
  auto bytes = writer.finish();
  ASSERT_TRUE(bytes);
  auto read = read_sheet(*bytes, 0);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->sheets, std::vector<std::string>{"Sheet"});
  ASSERT_EQ(read->rows.size(), texts.size());
  for (std::size_t row = 0; row < texts.size(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(read->rows[row], std::vector<std::string>{texts[row]});
  }
}

TEST(xlsx_writer, repeated_texts_share_one_string) {
  XlsxWriter writer;
  auto sheet = writer.add_worksheet("S");
  for (std::uint32_t row = 0; row < 3; ++row)
    ASSERT_TRUE(writer.write_text(*sheet, row, 0, "same"));
  ASSERT_TRUE(writer.write_text(*sheet, 3, 0, "other"));
  auto bytes = writer.finish();
  ASSERT_TRUE(bytes);
  // The string is copied out of the temporary map. A reference here would dangle once the
  // statement ends.
  const auto shared = unzip(*bytes).at("xl/sharedStrings.xml");
  // count is the number of cells that refer to a string, 3 + 1 = 4, and uniqueCount the number of
  // distinct strings, 2.
  EXPECT_NE(shared.find("count=\"4\" uniqueCount=\"2\""), std::string::npos) << shared;
  EXPECT_EQ(shared_strings_body(shared), "<si><t>same</t></si><si><t>other</t></si>");
}

TEST(xlsx_writer, many_texts_keep_their_first_written_order_and_read_back_whole) {
  // Enough texts to grow the string table several times and fill several blocks, with long
  // ones among them that are stored apart, each written twice; enough rows and texts for the
  // sheet and the widths to be made in pieces where there are cores for them.
  std::vector<std::string> texts;
  // The number in each text keeps all 9000 distinct. No index below 9000 meets both conditions, so
  // the longest text is that of 8507, with 9 + 28507 = 28516 characters, under the cell limit of
  // 32767. Extending the loop to include 13007 would give 33017 characters, and the write would be
  // refused.
  for (int i = 0; i < 9000; ++i) {
    std::string text = "text " + std::to_string(i);
    if (i % 500 == 7) text += std::string(20000 + i, static_cast<char>('a' + i % 26));
    if (i % 97 == 3) text += std::string(5000, 'z');
    texts.push_back(std::move(text));
  }
  // Column C has one wide text, written first though far down the sheet, which its width must
  // show wherever the texts are measured.
  const std::string wide(40, 'W');
  XlsxWriter writer;
  auto sheet = writer.add_worksheet("S");
  ASSERT_TRUE(writer.write_text(*sheet, 8000, 2, wide));
  for (std::uint32_t row = 0; row < texts.size(); ++row) {
    ASSERT_TRUE(writer.write_text(*sheet, row, 0, texts[row]));
    // Column B holds the same texts in reverse, so row 0 pairs text 0 with text 8999. By row 4500
    // every text has been seen once, and the later rows must find existing entries.
    ASSERT_TRUE(writer.write_text(*sheet, row, 1, texts[texts.size() - 1 - row]));
  }
  ASSERT_TRUE(writer.write_text(*sheet, 1, 2, "c"));
  ASSERT_TRUE(writer.fit_columns(*sheet));
  auto bytes = writer.finish();
  ASSERT_TRUE(bytes);
  const auto parts = unzip(*bytes);
  const auto& shared = parts.at("xl/sharedStrings.xml");
  // 2 × 9000 cells plus the wide text and "c" make 18002 uses, and 9000 + 2 distinct strings.
  EXPECT_NE(shared.find("count=\"18002\" uniqueCount=\"9002\""), std::string::npos);
  char wide_width[32];
  // The number is formatted to 12 significant digits to match the width attribute. The closing
  // quote in the search below makes the match exact, so a longer number with the same beginning
  // doesn't pass.
  std::snprintf(wide_width, sizeof wide_width, "%.12g", fitted_column_width(wide));
  EXPECT_NE(parts.at("xl/worksheets/sheet1.xml")
                .find("<col min=\"3\" max=\"3\" width=\"" + std::string(wide_width) + "\""),
            std::string::npos);
  // In the order first written, whatever the rows: the wide one, then row by row, A before B.
  std::string want = "<si><t>" + wide + "</t></si>";
  // Half the rows is enough, because each contributes two new texts: 4500 × 2 = 9000. Later rows
  // add nothing to the table.
  for (std::size_t row = 0; row < texts.size() / 2; ++row) {
    want +=
        "<si><t>" + texts[row] + "</t></si><si><t>" + texts[texts.size() - 1 - row] + "</t></si>";
  }
  want += "<si><t>c</t></si>";
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both very large strings, as
  // EXPECT_EQ would.
  EXPECT_TRUE(shared_strings_body(shared) == want);
  auto read = read_sheet(*bytes, 0);
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(read->rows.size(), texts.size());
  // The reader cuts cells at 5000 characters; the long texts are checked whole above.
  for (std::size_t row = 0; row < texts.size(); ++row) {
    SCOPED_TRACE(row);
    const std::string& second = texts[texts.size() - 1 - row];
    if (texts[row].size() <= 5000 && second.size() <= 5000) {
      // Column C read back as an empty cell where the row carries one.
      Row got = read->rows[row];
      // Rows without a text in column C can come back with two cells, so they are padded to three
      // before comparing. Rows 1 and 8000, which do have one, hold short texts in A and B and so
      // aren't skipped by the length test.
      got.resize(3);
      const std::string third = row == 1 ? "c" : row == 8000 ? wide : "";
      EXPECT_TRUE(got == (Row{texts[row], second, third}));
    }
  }
}

TEST(xlsx_writer, cells_written_at_once_match_cells_written_one_by_one) {
  // Enough cells for their checks to be spread over several threads, with a refused cell,
  // if any, in the first piece, in a later one or last; the refusal and the cells before it
  // must be those of write_text one by one.
  std::vector<std::string> texts;
  // Every seventh text is empty, and the numbers repeat after 3000, so the batch includes cells
  // that write nothing and strings shared between distant cells.
  for (std::uint32_t i = 0; i < 10000; ++i)
    texts.push_back(i % 7 == 0 ? std::string() : "text " + std::to_string(i % 3000) + " Иван");
  const std::string long_text(XLSX_MAX_CELL_CHARS + 1, 'x');
  const struct {
    const char* name;
    std::size_t at;  // the refused cell, or texts.size() for none
    std::uint32_t row_offset;
    const std::string* text;
    // With bad texts at 2500 and 8500, the error must name the earlier one, whichever is found
    // first.
    std::size_t also_at;  // a second bad text further on, or texts.size()
  } rows[] = {
      {"none refused", 10000, 0, nullptr, 10000},
      {"bad UTF-8 first", 0, 0, nullptr, 10000},
      {"bad UTF-8 in a later piece", 7001, 0, nullptr, 10000},
      {"row out of range last", 9999, XLSX_MAX_ROWS, nullptr, 10000},
      {"text too long in the middle", 5000, 0, &long_text, 10000},
      {"two refused in two pieces", 2500, 0, nullptr, 8500},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> cell_texts = texts;
    std::vector<XlsxWriter::TextCell> cells;
    for (std::uint32_t i = 0; i < cell_texts.size(); ++i) {
      // The byte C3 opens a two-byte character but "(" can't continue it, so the text is invalid
      // UTF-8. The out-of-range case gets this text too, so its cell breaks two rules and both
      // ways of writing must report the same one.
      if (i == r.at || i == r.also_at)
        cell_texts[i] = r.text != nullptr ? *r.text : std::string("bad \xC3(");
      // Cells fill three columns per row: index 7001 lands in row 2333, column 2, which is C2334.
      cells.push_back({i / 3 + (i == r.at ? r.row_offset : 0), i % 3, cell_texts[i]});
    }
    XlsxWriter at_once;
    XlsxWriter one_by_one;
    const auto sheet = at_once.add_worksheet("S");
    ASSERT_TRUE(sheet && one_by_one.add_worksheet("S"));
    const auto written = at_once.write_texts(*sheet, cells, 4);
    Result<void> each;
    // Stops at the first refusal and leaves the earlier cells in the writer, which is the state
    // that write_texts has to reproduce.
    for (const auto& cell : cells)
      if (each = one_by_one.write_text(0, cell.row, cell.col, cell.text); !each) break;
    ASSERT_EQ(bool(written), bool(each));
    if (!written) {
      EXPECT_EQ(written.error().message(), each.error().message());
    }
    EXPECT_EQ(bool(written), r.at == cells.size());
    // Both writers must still work after a refusal. Comparing the finished bytes then shows that
    // they kept the same cells, strings and widths.
    ASSERT_TRUE(at_once.fit_columns(0) && one_by_one.fit_columns(0));
    auto a = at_once.finish();
    auto b = one_by_one.finish();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(*a == *b);
  }
  XlsxWriter writer;
  // Even an empty batch must report the absent worksheet, so the sheet index is checked before
  // there are any cells to look at.
  EXPECT_EQ(writer.write_texts(0, {}, 1).error().message(),
            writer.write_text(0, 0, 0, "x").error().message());
}

TEST(xlsx_writer, bad_arguments_fail_with_excel_write) {
  // Drops the sheet index and passes an error on, so that add_worksheet fits the same function
  // type as the other calls in the table.
  const auto added = [](const Result<std::size_t>& r) -> Result<void> {
    if (!r) return r.error();
    return {};
  };
  const std::string long_text(XLSX_MAX_CELL_CHARS + 1, 'a');
  // 32767 two-byte letters take 65534 bytes, so this text is accepted only if the limit counts
  // characters rather than bytes.
  const std::string longest_cyrillic = [] {
    std::string s;
    for (std::size_t i = 0; i < XLSX_MAX_CELL_CHARS; ++i) s += "ж";
    return s;
  }();
  const struct {
    const char* name;
    std::function<Result<void>(XlsxWriter&)> call;
    const char* want;  // empty: succeeds
  } rows[] = {
      {"empty name", [&](XlsxWriter& w) { return added(w.add_worksheet("")); },
       "Excel write error: worksheet name must have 1 to 31 characters: ''"},
      {"32 characters", [&](XlsxWriter& w) { return added(w.add_worksheet(std::string(32, 'n'))); },
       "Excel write error: worksheet name must have 1 to 31 characters: "
       "'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn'"},
      {"31 cyrillic characters",
       [&](XlsxWriter& w) {
         std::string name;
         // Likewise for names: 31 letters, 62 bytes.
         for (int i = 0; i < 31; ++i) name += "я";
         return added(w.add_worksheet(name));
       },
       ""},
      {"forbidden character", [&](XlsxWriter& w) { return added(w.add_worksheet("a/b")); },
       "Excel write error: worksheet name must not contain : \\ / ? * [ ]: 'a/b'"},
      {"apostrophe at the end", [&](XlsxWriter& w) { return added(w.add_worksheet("ab'")); },
       "Excel write error: worksheet name must not begin or end with an apostrophe: 'ab''"},
      {"name in use",
       [&](XlsxWriter& w) {
         (void)w.add_worksheet("Contacts");
         // Names that differ only in case count as the same, so this clashes with "Contacts".
         return added(w.add_worksheet("CONTACTS"));
       },
       "Excel write error: worksheet name already in use: 'CONTACTS'"},
      {"no such sheet", [&](XlsxWriter& w) { return w.write_text(0, 0, 0, "x"); },
       "Excel write error: no worksheet with index 0"},
      {"row outside",
       [&](XlsxWriter& w) {
         (void)w.add_worksheet("S");
         // Rows count from zero, so XLSX_MAX_ROWS is the first one outside. These messages give
         // raw zero-based numbers, while the text errors use A1 references.
         return w.write_text(0, XLSX_MAX_ROWS, 0, "x");
       },
       "Excel write error: cell outside the worksheet: row 1048576, column 0"},
      {"last cell",
       [&](XlsxWriter& w) {
         (void)w.add_worksheet("S");
         return w.write_text(0, XLSX_MAX_ROWS - 1, XLSX_MAX_COLUMNS - 1, "x");
       },
       ""},
      {"column outside",
       [&](XlsxWriter& w) {
         (void)w.add_worksheet("S");
         return w.write_text(0, 0, XLSX_MAX_COLUMNS, "x");
       },
       "Excel write error: cell outside the worksheet: row 0, column 16384"},
      {"invalid UTF-8",
       [&](XlsxWriter& w) {
         (void)w.add_worksheet("S");
         // The text ends in the middle of a two-byte character. Row 1, column 2 is reported as C2.
         return w.write_text(0, 1, 2, "a\xC3");
       },
       "Excel write error: cell text is not valid UTF-8 at C2"},
      {"text too long",
       [&](XlsxWriter& w) {
         (void)w.add_worksheet("S");
         return w.write_text(0, 0, 0, long_text);
       },
       "Excel write error: cell text longer than 32767 characters at A1"},
      {"longest text in two-byte characters",
       [&](XlsxWriter& w) {
         (void)w.add_worksheet("S");
         return w.write_text(0, 0, 0, longest_cyrillic);
       },
       ""},
      {"freeze without sheet", [&](XlsxWriter& w) { return w.freeze_first_row(2); },
       "Excel write error: no worksheet with index 2"},
      {"fit without sheet", [&](XlsxWriter& w) { return w.fit_columns(1); },
       "Excel write error: no worksheet with index 1"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    XlsxWriter writer;
    const auto result = r.call(writer);
    if (std::string(r.want).empty()) {
      EXPECT_TRUE(result) << result.error().message();
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::ExcelWrite);
    EXPECT_EQ(result.error().message(), r.want);
  }
}

TEST(xlsx_writer, workbook_without_sheet_fails) {
  XlsxWriter writer;
  const auto bytes = writer.finish();
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind(), ErrorKind::ExcelWrite);
  // The check comes at finish, since a new writer without sheets is a normal starting state.
  EXPECT_EQ(bytes.error().message(), "Excel write error: workbook has no worksheet");
}

// Expected widths worked out by hand from Carlito's advance widths (1/2048 em), 15 px per em,
// 6 px padding and 7 px per character, rounded up to 1/256.
TEST(xlsx_writer, column_width_covers_the_longest_line) {
  const struct {
    const char* text;
    double want;
  } rows[] = {
      {"", 0.0},
      {"0", 2.0},
      {"00", 805.0 / 256},
      {"Jane Smith", 2634.0 / 256},
      {"jane.smith@example.com", 6071.0 / 256},
      {"Иван Петров", 3182.0 / 256},
      {"中", 3.0},
      {"中中", 1317.0 / 256},  // twice as wide as two digits, less the shared padding
      {"ab\nWWWW", 2195.0 / 256},
      {"é", 2.0},
      {"éé", 3.0},
      {"\xC2"
       "A",
       915.0 / 256},  // a cut two-byte character is one unknown glyph
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_DOUBLE_EQ(fitted_column_width(r.text), r.want);
  }
  // Five hundred wide letters would come to more than 900 characters, so the result is capped at
  // 255, the widest column that Excel allows.
  EXPECT_DOUBLE_EQ(fitted_column_width(std::string(500, 'W')), 255.0);
}

// Column letters have no zero digit: 25 is Z and 26 is AA, not BA. The last column checks three
// letters: X, F, D gives 24 × 676 + 6 × 26 + 4 = 16384, one more than the zero-based 16383.
TEST(xlsx_writer, cell_reference_is_a1_text) {
  const struct {
    std::uint32_t row, col;
    const char* want;
  } rows[] = {{0, 0, "A1"},
              {0, 25, "Z1"},
              {9, 26, "AA10"},
              {0, 255, "IV1"},
              {1048575, 16383, "XFD1048576"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(cell_reference(r.row, r.col), r.want);
  }
}

}  // namespace
}  // namespace lumaro::workbook
