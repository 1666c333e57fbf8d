// Shared by the workbook reader tests: fixture files with their producer's cell grid.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.hpp"
#include "engine/tests/zip_fixture.hpp"
#include "engine/workbook/workbook.hpp"

namespace lumaro::workbook::fixture {

// Opens in binary mode so that no platform translates line ends inside a workbook. A file that
// can't be opened fails the test without stopping it, and the caller then gets an empty string.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string workbook_path(const std::string& name) {
  return std::string(LUMARO_TEST_DATA) + "/workbooks/" + name;
}

/// One sheet of a ".grid.tsv" file: the producer's view of the used range, with some rows.
struct GridSheet {
  std::string name;
  std::size_t rows = 0, cols = 0;
  std::vector<std::pair<std::size_t, std::vector<std::string>>> listed;  // row, "k:value" cells
};

// Keeps empty fields, since a field's position tells its column: "3\t\ts:x" gives "3", "" and
// "s:x". A trailing tab adds one empty field at the end, and an empty line gives a single empty
// field.
inline std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    // On the last field `tab` is npos and the count stays huge; substr cuts it at the end of the
    // line.
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// A "sheet" line starts a new sheet, with its name in field 2 and its row and column counts in
// fields 4 and 5. Any other line is a row of the sheet begun last, so a sheet line must come
// before the first row line. Blank lines and lines starting with '#' are skipped.
inline std::vector<GridSheet> load_grid(const std::string& workbook) {
  std::istringstream in(read_file(workbook_path(workbook) + ".grid.tsv"));
  std::vector<GridSheet> sheets;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto fields = split_tabs(line);
    if (fields[0] == "sheet") {
      sheets.push_back({fields[2], std::stoul(fields[4]), std::stoul(fields[5]), {}});
    } else {
      const std::size_t row = std::stoul(fields[0]);
      // With the row number gone, the index of a field is the index of its column.
      fields.erase(fields.begin());
      sheets.back().listed.emplace_back(row, std::move(fields));
    }
  }
  return sheets;
}

/// Compares one cell with the grid's "k:value" text (s text, n number, b boolean, e error,
/// d ISO date text, empty). Texts are compared as the table reader will clean them.
inline void expect_cell(const CellValue& cell, const std::string& want) {
  if (want.empty()) {
    EXPECT_EQ(cell.kind, CellKind::Empty) << cell.text;
    return;
  }
  const char kind = want[0];
  // Skips the kind letter and the colon, so a non-empty token needs at least two characters.
  const std::string value = want.substr(2);
  switch (kind) {
    case 's':
      ASSERT_EQ(cell.kind, CellKind::Text) << want;
      EXPECT_EQ(sanitize_text(cell.text, 5000), sanitize_text(value, 5000));
      break;
    case 'd':
      ASSERT_EQ(cell.kind, CellKind::Text) << want;
      EXPECT_EQ(cell.text, value);
      break;
    case 'n':
      ASSERT_EQ(cell.kind, CellKind::Number) << want;
      // Compared exactly, with no tolerance: the reader must give the very double that strtod
      // makes of the grid's text.
      EXPECT_EQ(cell.number, std::strtod(value.c_str(), nullptr)) << want;
      break;
    case 'b':
      ASSERT_EQ(cell.kind, CellKind::Boolean) << want;
      EXPECT_EQ(cell.boolean, value == "TRUE");
      break;
    case 'e':
      ASSERT_EQ(cell.kind, CellKind::Error) << want;
      EXPECT_EQ(cell.text, value);
      break;
    default:
      FAIL() << "unknown grid cell " << want;
  }
}

// The row count covers the whole sheet, but cells are compared only in the rows the grid lists. An
// ASSERT that fails in expect_cell leaves only that call, so the remaining cells are still
// compared.
inline void expect_grid(const SheetRange& range, const GridSheet& grid) {
  ASSERT_EQ(range.rows.size(), grid.rows);
  // A sheet without rows must have width 0, whatever column count its grid line gives.
  EXPECT_EQ(range.width, grid.rows == 0 ? 0 : grid.cols);
  for (const auto& [row, cells] : grid.listed) {
    SCOPED_TRACE("row " + std::to_string(row));
    ASSERT_EQ(range.rows[row].size(), grid.cols);
    for (std::size_t c = 0; c < grid.cols; ++c) {
      SCOPED_TRACE("column " + std::to_string(c));
      // A listed row may stop before the last column; the cells past its tokens must then be
      // empty.
      expect_cell(range.rows[row][c], c < cells.size() ? cells[c] : std::string());
    }
  }
}

inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace lumaro::workbook::fixture
