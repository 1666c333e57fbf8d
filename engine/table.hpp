// table: a CSV file or a workbook sheet as one grid of text cells whose row 0 is the header.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "engine/error.hpp"
#include "engine/mapping.hpp"
#include "engine/rows.hpp"

namespace lumaro {

/// How the interface asks for a table; the defaults are the first sheet and an automatic
/// header decision.
struct TableOptions {
  std::size_t sheet = 0;                // ignored for CSV input
  std::optional<bool> has_header;       // absent: decided from the first row
  std::optional<std::string> encoding;  // a WHATWG label for text input; absent: detected
};

/// What one column holds below the header row.
struct ColumnStats {
  std::size_t filled = 0;  // data rows whose cell is not blank
  std::string sample;      // the first such cell, "" when there is none
  friend bool operator==(const ColumnStats&, const ColumnStats&) = default;
};

struct Table {
  std::vector<Row> rows;  // row 0 is the header row; data rows may be shorter than it
  /// Workbooks: every data row stands for one as wide as the header row, the cells past its
  /// end being empty (a row ends at its last non-empty cell). CSV: a short row is short.
  bool full_width_rows = false;
  std::vector<ColumnStats> columns;  // one per header cell, counted from the data rows only
  std::vector<std::string> sheets;   // empty for CSV input
  ColumnMapping guessed_mapping;
  bool has_header = false;  // false: row 0 was generated, data rows sit one lower
  std::string encoding;     // canonical name the CSV text was read in; empty for workbooks
  DateSerials date_serials = DateSerials::None;  // how the workbook's date cells count days
};

/// CSV when `path` ends in ".csv" (ASCII case ignored), a workbook of any kind otherwise,
/// recognised from `data`. No data fails with EmptyResult unless the workbook has 2 or more
/// sheets; more than 256 columns, or more than 10000 data rows, fail.
/// A CSV file is read in `encoding` (a canonical name) when given, else as decode_text finds.
Result<Table> read_table(std::string_view path, std::string_view data, std::size_t sheet,
                         std::optional<bool> has_header,
                         std::optional<std::string_view> encoding = {});
/// read_table with the data rows' cells counted in pieces on up to `threads` threads; the
/// table is the same for any count.
Result<Table> read_table(std::string_view path, std::string_view data, std::size_t sheet,
                         std::optional<bool> has_header, std::optional<std::string_view> encoding,
                         std::size_t threads);

/// Spreadsheet column letters of a zero-based index: 0 "A", 25 "Z", 26 "AA", 255 "IV".
std::string column_name(std::size_t index);

}  // namespace lumaro
