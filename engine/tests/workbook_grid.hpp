// The cell grids that the producing office software reported for each workbook fixture
// (<file>.grid.tsv beside it; the format is described in engine/tests/fixtures/grid.mjs), and
// the checks of the workbook reader tests against them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.hpp"
#include "engine/model.hpp"
#include "engine/text/unicode.hpp"
#include "engine/workbook/workbook.hpp"

namespace lumaro::testing {

inline std::string workbook_path(std::string_view name) {
  return std::string(LUMARO_TEST_DATA) + "/workbooks/" + std::string(name);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// One sheet of a ".grid.tsv" file: the producer's view of the used range, with some rows.
struct GridSheet {
  std::string name;
  std::string visibility;  // "visible", "hidden" or "very-hidden"
  std::size_t rows = 0;
  std::size_t width = 0;
  std::vector<std::pair<std::size_t, std::vector<std::string>>> listed;  // (row, cell tokens)
};

inline std::vector<std::string> split_tabs(std::string_view line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    out.emplace_back(
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

inline std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c);
  }
  return out;
}

/// The grid beside workbook fixture `name`.
inline std::vector<GridSheet> load_grid(std::string_view name) {
  std::istringstream in(read_file(workbook_path(name) + ".grid.tsv"));
  std::vector<GridSheet> sheets;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto fields = split_tabs(line);
    if (fields[0] == "sheet") {
      GridSheet s;
      s.name = unescape(fields.at(2));
      s.visibility = fields.at(3);
      s.rows = std::stoul(fields.at(4));
      s.width = std::stoul(fields.at(5));
      sheets.push_back(std::move(s));
      continue;
    }
    const std::size_t row = std::stoul(fields[0]);
    fields.erase(fields.begin());
    sheets.back().listed.emplace_back(row, std::move(fields));
  }
  return sheets;
}

/// Whether a typed cell is what a grid token says. Texts compare without their leading and
/// trailing white space, which readers may already drop since cleaning removes it anyway.
inline ::testing::AssertionResult cell_matches(const workbook::CellValue& cell,
                                               std::string_view token) {
  using workbook::CellKind;
  auto fail = [&](std::string_view got) {
    return ::testing::AssertionFailure() << "got " << got << ", the grid says '" << token << "'";
  };
  if (token.empty()) {
    return cell.kind == CellKind::Empty ? ::testing::AssertionSuccess() : fail("a non-empty cell");
  }
  const std::string_view value = token.substr(2);
  switch (token[0]) {
    case 'n': {
      const double want = std::strtod(std::string(value).c_str(), nullptr);
      if (cell.kind == CellKind::Integer && static_cast<double>(cell.integer) == want)
        return ::testing::AssertionSuccess();
      if (cell.kind == CellKind::Number && cell.number == want)
        return ::testing::AssertionSuccess();
      return fail(cell.kind == CellKind::Integer  ? "integer " + std::to_string(cell.integer)
                  : cell.kind == CellKind::Number ? "number " + std::to_string(cell.number)
                                                  : "a cell of another kind");
    }
    case 's':
    case 'd': {
      if (cell.kind != CellKind::Text) return fail("a cell that is not text");
      const std::string want = unescape(value);
      if (text::trim(cell.text) == text::trim(want)) return ::testing::AssertionSuccess();
      return fail("text '" + cell.text.substr(0, 80) + "'");
    }
    case 'b':
      if (cell.kind == CellKind::Boolean && cell.boolean == (value == "TRUE"))
        return ::testing::AssertionSuccess();
      return fail("a cell that is not that boolean");
    case 'e':
      if (cell.kind == CellKind::Error) return ::testing::AssertionSuccess();
      return fail("a cell that is not an error");
    default:
      return ::testing::AssertionFailure() << "unknown grid token " << token;
  }
}

/// Compares one cell with a grid token, strictly: a number must be a Number, an error keeps
/// its text, and texts are compared as the table reader will clean them.
inline void expect_cell(const workbook::CellValue& cell, const std::string& want) {
  using workbook::CellKind;
  if (want.empty()) {
    EXPECT_EQ(cell.kind, CellKind::Empty) << cell.text;
    return;
  }
  const char kind = want[0];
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

/// Compares a whole range with its grid sheet, each listed row cell by cell with expect_cell.
inline void expect_grid(const workbook::SheetRange& range, const GridSheet& grid) {
  ASSERT_EQ(range.rows.size(), grid.rows);
  EXPECT_EQ(range.width, grid.rows == 0 ? 0 : grid.width);
  for (const auto& [row, cells] : grid.listed) {
    SCOPED_TRACE("row " + std::to_string(row));
    ASSERT_EQ(range.rows[row].size(), grid.width);
    for (std::size_t c = 0; c < grid.width; ++c) {
      SCOPED_TRACE("column " + std::to_string(c));
      expect_cell(range.rows[row][c], c < cells.size() ? cells[c] : std::string());
    }
  }
}

inline void expect_error(const Result<workbook::SheetRange>& got, ErrorKind kind,
                         const std::string& text) {
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), kind);
  EXPECT_EQ(got.error().message(), text);
}

using OpenWorkbook = Result<std::unique_ptr<workbook::Workbook>> (*)(std::string_view bytes);

/// Opens fixture `name` with `open` and checks it against its grid with the default limits: the
/// sheet names, then each sheet with expect_grid, or the row limit's error for one past the limit.
inline void expect_fixture_matches_grid(OpenWorkbook open, std::string_view name) {
  const std::string bytes = read_file(workbook_path(name));
  const auto grid = load_grid(name);
  auto book = open(bytes);
  ASSERT_TRUE(book.has_value()) << book.error().message();
  std::vector<std::string> names;
  for (const auto& sheet : grid) names.push_back(sheet.name);
  EXPECT_EQ((*book)->sheet_names(), names);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    SCOPED_TRACE(grid[i].name);
    auto range = (*book)->read_range(i, workbook::RangeLimits{});
    if (grid[i].rows > MAX_SHEET_ROWS + 1) {
      expect_error(range, ErrorKind::TooManyRows,
                   "too many rows (maximum " + std::to_string(MAX_SHEET_ROWS) + ")");
      continue;
    }
    ASSERT_TRUE(range.has_value()) << range.error().message();
    expect_grid(*range, grid[i]);
  }
}

/// The outcome of reading the large sheets the readers' piece tests make: `message` when not
/// empty, else `rows` rows of a "Name <row>" text, the row's number and a 300-byte text.
inline void expect_large_sheet(const Result<workbook::SheetRange>& got, const std::string& message,
                               std::uint32_t rows) {
  if (!message.empty()) {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), message);
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->rows.size(), rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    const auto& cells = got->rows[r];
    ASSERT_EQ(cells.size(), 3u) << "row " << r;
    ASSERT_EQ(cells[0].text, "Name " + std::to_string(r));
    ASSERT_EQ(cells[1].number, r);
    ASSERT_EQ(cells[2].text.size(), 300u);
  }
}

}  // namespace lumaro::testing
