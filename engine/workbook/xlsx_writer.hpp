// xlsx_writer: a minimal Office Open XML workbook of text cells, built in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "engine/error.hpp"

namespace lumaro::workbook {

inline constexpr std::uint32_t XLSX_MAX_ROWS = 1048576;
inline constexpr std::uint32_t XLSX_MAX_COLUMNS = 16384;
inline constexpr std::size_t XLSX_MAX_CELL_CHARS = 32767;

/// Text cells only (shared strings), the default style; every failure is ExcelWrite.
class XlsxWriter {
 public:
  XlsxWriter() = default;
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;
  XlsxWriter(XlsxWriter&&) = default;
  XlsxWriter& operator=(XlsxWriter&&) = default;

  /// 1 to 31 characters, none of : \ / ? * [ ], no apostrophe at either end, unique
  /// regardless of ASCII case; returns the sheet's index for the calls below.
  Result<std::size_t> add_worksheet(std::string_view name);
  /// Zero-based row and column; valid UTF-8 of at most 32767 characters. An empty text
  /// writes no cell. Writing a cell again replaces its text.
  Result<void> write_text(std::size_t sheet, std::uint32_t row, std::uint32_t col,
                          std::string_view text);
  /// One cell for write_texts.
  struct TextCell {
    std::uint32_t row;
    std::uint32_t col;
    std::string_view text;
  };
  /// write_text for each cell in order, with the same results and the same workbook: it stops
  /// at the first cell write_text would refuse, with that error, the cells before it written.
  /// The checks of many cells are spread over up to `threads` threads, the calling one included.
  Result<void> write_texts(std::size_t sheet, std::span<const TextCell> cells, std::size_t threads);
  /// Room for about `cells` cells of `sheet` and as many distinct texts, so that neither
  /// the cells nor the string table grow step by step; the output does not change.
  Result<void> reserve(std::size_t sheet, std::size_t cells);
  /// Freezes the pane below the first row, with no column split.
  Result<void> freeze_first_row(std::size_t sheet);
  /// Fits every used column to its longest line of text, header included; the widths are
  /// taken when finish() runs, so cells written later count too.
  Result<void> fit_columns(std::size_t sheet);
  /// The package bytes; fails when no worksheet was added or libzip fails.
  Result<std::string> finish() const;

 private:
  struct Cell {
    std::uint32_t row;
    std::uint32_t col;
    std::uint32_t string_index;
  };
  struct Sheet {
    std::string name;
    std::vector<Cell> cells;
    bool sorted = true;
    bool frozen = false;
    bool fitted = false;
  };
  Result<Sheet*> sheet_at(std::size_t index);
  // The steps of finish(): the parts that depend on the cells.
  std::vector<double> string_widths(std::size_t threads) const;
  static std::vector<Cell> cells_in_order(const Sheet& sheet);
  static std::string worksheet_part(const Sheet& sheet, const std::vector<Cell>& cells,
                                    bool selected, const std::vector<double>& string_widths,
                                    std::size_t threads);
  static void append_dimension(std::string& xml, const std::vector<Cell>& cells);
  static void append_column_widths(std::string& xml, const std::vector<Cell>& cells,
                                   const std::vector<double>& string_widths);
  static void append_sheet_data(std::string& xml, const std::vector<Cell>& cells,
                                std::size_t threads);
  std::string shared_strings_part(std::size_t cell_count) const;

  // The distinct texts in the order first written, each with its index. The bytes are kept in
  // blocks that never move, so a text is one copy and one view, with no allocation of its own.
  class StringTable {
   public:
    void reserve(std::size_t count);
    std::uint32_t intern(std::string_view text);
    /// `hash` is text_hash(text).
    std::uint32_t intern(std::string_view text, std::uint32_t hash);
    const std::vector<std::string_view>& texts() const { return texts_; }

   private:
    std::string_view store(std::string_view text);
    void grow_slots();

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t room_ = 0;
    std::vector<std::string_view> texts_;
    std::vector<std::uint32_t> hashes_;  // of texts_, in the same order
    std::vector<std::uint32_t> slots_;   // open addressing: an index plus one, 0 when free
  };

  std::vector<Sheet> sheets_;
  StringTable strings_;
};

/// Column width in Excel character units that shows `text` (its longest line) whole in
/// Calibri 11; wide East Asian characters count double. 0 for an empty text; at most 255.
double fitted_column_width(std::string_view text);

/// Zero-based (row, column) as an A1 reference: (0, 0) is "A1", (9, 26) is "AA10".
std::string cell_reference(std::uint32_t row, std::uint32_t col);

}  // namespace lumaro::workbook
