// workbook: one small interface over the four workbook readers (XLS, XLSX, XLSB, ODS).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "engine/error.hpp"

namespace lumaro::workbook {

enum class CellKind { Empty, Integer, Number, Text, Boolean, Error };

/// One typed cell as the file stores it. Dates and times of the Excel formats are Number
/// serials; ODS dates, times and durations are their ISO 8601 Text.
struct CellValue {
  CellKind kind = CellKind::Empty;
  bool boolean = false;  // beside the kind, so that a sheet's many cells take less room
  std::int64_t integer = 0;
  double number = 0;
  std::string text;
};

/// A sheet's used range: from the first row and column holding a non-empty cell to the last
/// ones. Every row has `width` cells; empty cells inside the range are Empty values.
struct SheetRange {
  std::size_t width = 0;
  std::vector<std::vector<CellValue>> rows;
};

/// A non-empty cell of a SparseRange; `col` counts from the range's first column.
struct SparseCell {
  std::uint64_t col;  // the range builder keeps the absolute column here until it finishes
  CellValue value;
};

/// The same used range with only its non-empty cells stored, so that a range made large by a
/// few stray cells costs by its cells: `rows` has one entry per row of the range, each
/// holding that row's non-empty cells in ascending column order.
struct SparseRange {
  std::size_t width = 0;
  std::vector<std::vector<SparseCell>> rows;
};

/// Every cell of the range, empty ones as Empty values.
SheetRange to_dense(SparseRange range);

/// Bounds every reader keeps while streaming, so a hostile file never materialises more
/// than the limits allow. Of the three that fail, the row limit wins over the column limit
/// and both over the text limit, wherever in the sheet each is broken.
struct RangeLimits {
  std::size_t max_rows =
      MAX_SHEET_ROWS + 1;         // a taller range fails with too_many_rows(max_rows - 1)
  std::size_t max_columns = 256;  // a wider one fails with "too many columns (maximum 256)"
  std::size_t max_cell_chars = 5000;
  /// UTF-8 bytes of text over all cells, each repeated or shared copy counted; more fails
  /// with ExcelRead "...the sheet holds more text than can be read (over N bytes)".
  std::size_t max_text_bytes = std::size_t{64} << 20;
};

/// ExcelRead "the sheet holds more text than can be read (over N bytes)", without a format.
Error too_much_text(std::uint64_t max_text_bytes);

class Workbook {
 public:
  virtual ~Workbook() = default;
  /// Every sheet the workbook declares, in workbook order, hidden ones included.
  virtual const std::vector<std::string>& sheet_names() const = 0;
  /// Whether the workbook counts its date serials from 1904-01-01 rather than from 1900.
  virtual bool dates_from_1904() const { return false; }
  /// Reads one sheet's used range; `index` is below sheet_names().size(). Failures are
  /// ExcelRead errors naming the format and the problem, or the two limit errors above.
  virtual Result<SparseRange> read_cells(std::size_t index, const RangeLimits& limits) = 0;
  /// read_cells with every cell of the range present.
  Result<SheetRange> read_range(std::size_t index, const RangeLimits& limits);
};

/// Each opener fails (ExcelRead) when the bytes are not a workbook of its kind; the bytes
/// must outlive the returned workbook.
Result<std::unique_ptr<Workbook>> open_xls(std::string_view bytes);
Result<std::unique_ptr<Workbook>> open_xlsx(std::string_view bytes);
Result<std::unique_ptr<Workbook>> open_xlsb(std::string_view bytes);
Result<std::unique_ptr<Workbook>> open_ods(std::string_view bytes);

}  // namespace lumaro::workbook
