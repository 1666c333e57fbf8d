// range_builder: a sheet's used range collected while streaming, within the RangeLimits.
#pragma once
#include <emmintrin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "engine/error.hpp"
#include "engine/workbook/workbook.hpp"

namespace lumaro::workbook {

/// Eight UTF-16LE units at `units`, all ASCII other than NUL and CR (what cleaning drops),
/// written as their eight bytes at `out`: false, with nothing written, for any others.
inline bool eight_plain_ascii_units(const unsigned char* units, char* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  const __m128i zero = _mm_setzero_si128();
  const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(-0x80)), zero);
  const __m128i dropped =
      _mm_or_si128(_mm_cmpeq_epi16(v, zero), _mm_cmpeq_epi16(v, _mm_set1_epi16('\r')));
  if (_mm_movemask_epi8(_mm_andnot_si128(dropped, ascii)) != 0xFFFF) return false;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
  return true;
}

/// Collects one cell's text, keeping only what cleaning to `max_chars` characters can still
/// see: leading white space, NUL and CR are dropped and the rest is bounded, so the cleaned
/// result equals that of the whole text.
class CellText {
 public:
  explicit CellText(std::size_t max_chars) : max_chars_(max_chars) {}
  /// UTF-8 text; a malformed byte counts as one character.
  void append(std::string_view utf8);
  void append_code_point(char32_t c) {
    // Printable ASCII within the stored part, most of any text, goes straight in.
    if (state_ == State::Storing && c >= 0x20 && c < 0x80) {
      text_.push_back(static_cast<char>(c));
      if (++chars_ == max_chars_) state_ = State::Tail;
      return;
    }
    append_other_code_point(c);
  }
  /// Characters given as 16-bit units (UTF-16LE with `wide`, else Latin-1, one byte each),
  /// as append_code_point takes them one by one, while the text is being stored: how many
  /// units it took, stopping before a surrogate and once the text is full (at once in any
  /// other state), so that the caller goes on one by one from there.
  std::size_t append_units(const char* units, std::size_t count, bool wide);
  /// `count` copies of an ASCII character, in constant time once the text is full.
  void append_repeated(char c, std::uint64_t count);
  /// The collected text; the collector is empty again afterwards.
  std::string take();
  void clear();

 private:
  enum class State { Leading, Storing, Tail, Done };
  void add(char32_t c, std::string_view bytes);
  void append_other_code_point(char32_t c);
  std::size_t max_chars_;
  State state_ = State::Leading;
  std::size_t chars_ = 0;
  std::string text_;
};

/// A cell whose text is entry `index` of a shared-string table: cell `position` of its row.
struct SharedCell {
  std::uint32_t index;
  std::uint32_t row;
  std::uint32_t position;
};

/// The dense range plus the cells still waiting for their shared strings, and the text
/// budget that filling them draws on.
struct BuiltRange {
  SparseRange range;
  std::vector<SharedCell> shared;  // in the order of the cells, until a fill sorts them by index
  bool shared_in_order = false;    // sorted by index
  std::uint64_t text_bytes = 0;    // held by the range's cells so far
  std::uint64_t max_text_bytes = 0;
};

/// Cells at zero-based absolute positions, in any order; a later cell replaces an earlier
/// one at the same place. Only non-empty cells shape the used range. Once the range is too
/// wide or holds too much text, cells are no longer stored but still shape the range, so a
/// later cell can still make it too tall.
class RangeBuilder {
 public:
  explicit RangeBuilder(const RangeLimits& limits) : limits_(limits) {}
  /// Fails with too_many_rows(max_rows - 1) as soon as the non-empty rows span too far.
  Result<void> add(std::uint64_t row, std::uint64_t col, CellValue&& value) {
    if (value.kind == CellKind::Empty) return {};
    // A cell to the right of the last one stored, on the last row, as most readers give them:
    // the rows spanned stay, so only the width and the text can fail.
    if (storing() && !rows_.empty() && row == max_row_ && col >= min_col_ &&
        row - base_row_ == rows_.size() - 1) {
      auto& cells = rows_.back();
      if (!cells.empty() && cells.back().col < col &&
          (col <= max_col_ || col - min_col_ < limits_.max_columns)) {
        if (col > max_col_) max_col_ = col;
        text_bytes_ += value.text.size();
        cells.push_back({col, std::move(value)});
        if (text_bytes_ > limits_.max_text_bytes) {
          too_much_text_ = true;
          drop_cells();
        }
        return {};
      }
    }
    return add_anywhere(row, col, std::move(value));
  }
  /// One value over `rows` × `cols` cells (repeated cells); counts for its whole span, and
  /// its text once per cell.
  Result<void> add_block(std::uint64_t row, std::uint64_t col, std::uint64_t rows,
                         std::uint64_t cols, const CellValue& value);
  /// A Text cell whose text is shared string `index`, filled in later by SharedStringFill.
  Result<void> add_shared(std::uint64_t row, std::uint64_t col, std::uint32_t index);
  /// Takes the cells of `later`, a builder of the same limits given only cells on rows below
  /// every row of this one's, as if they had been added here after this one's: false, with
  /// nothing taken, where either has stopped storing, the rows overlap, or the cells together
  /// would break a limit (where adding them here one by one fails or stops storing).
  bool absorb(RangeBuilder&& later);
  /// A sheet's cells read in pieces at once: `rows` holds where each row's records start,
  /// ascending, and [from, end) is where the sheet's cell records are. `read(at, to, builder)`
  /// reads the records of [at, to) into a builder of its own, false where they fail. The pieces
  /// are cut at rows, at least ROWS_PER_PIECE to a piece, and their builders joined in order as
  /// by absorb. Nothing when fewer than two pieces are worth it, a piece fails or absorb
  /// refuses one: the one pass then decides.
  static std::optional<RangeBuilder> read_in_pieces(
      std::span<const std::uint64_t> rows, std::uint64_t from, std::uint64_t end,
      const RangeLimits& limits,
      const std::function<bool(std::uint64_t at, std::uint64_t to, RangeBuilder& builder)>& read);
  /// The same with the pieces' starts given: [from, cuts[0]), [cuts[0], cuts[1]) and so on to
  /// [cuts.back(), end), ascending, each read into a builder of its own and joined in order.
  static std::optional<RangeBuilder> read_cut_pieces(
      std::span<const std::uint64_t> cuts, std::uint64_t from, std::uint64_t end,
      const RangeLimits& limits,
      const std::function<bool(std::uint64_t at, std::uint64_t to, RangeBuilder& builder)>& read);
  /// A sheet's records of at least this many bytes are worth reading in pieces.
  static constexpr std::uint64_t MIN_PIECES_BYTES = 512u << 10;
  static constexpr std::size_t ROWS_PER_PIECE = 1024;
  /// Fails with too_many_columns(N) when the range is too wide, or
  /// else with too_much_text when its cells hold more than max_text_bytes.
  Result<BuiltRange> finish();

 private:
  // Its column absolute until finish(): ODS repeats can place a cell past 2^32 columns.
  using Entry = SparseCell;
  Result<void> add_anywhere(std::uint64_t row, std::uint64_t col, CellValue&& value);
  Result<void> extend(std::uint64_t first_row, std::uint64_t last_row, std::uint64_t first_col,
                      std::uint64_t last_col);
  void store(std::uint64_t row, std::uint64_t col, CellValue&& value);
  bool storing() const { return !too_wide_ && !too_much_text_; }
  void drop_cells();

  RangeLimits limits_;
  bool any_ = false;
  bool too_wide_ = false;
  bool too_much_text_ = false;
  std::uint64_t text_bytes_ = 0;  // text held in rows_
  std::size_t shared_added_ = 0;  // cells given as shared strings, replaced ones included
  std::uint64_t min_row_ = 0, max_row_ = 0, min_col_ = 0, max_col_ = 0;
  std::uint64_t base_row_ = 0;
  std::vector<std::vector<Entry>> rows_;  // rows_[r] holds row base_row_ + r, by column
};

/// Every entry of a shared-string table, read ahead on another thread before the sheet says
/// which it needs; `full` once the entries would take more than `max_bytes`.
struct CollectedStrings {
  explicit CollectedStrings(std::uint64_t max) : max_bytes(max) {}
  std::vector<std::string> texts;
  std::uint64_t bytes = 0;  // the texts with 32 bytes for each string object
  std::uint64_t max_bytes;
  bool full = false;
  const std::atomic<bool>* stop = nullptr;  // set: the collection is no longer wanted
};

/// Fills the waiting cells of a BuiltRange from a shared-string table read in order, or
/// collects the whole table. A reader calls the same four functions either way.
class SharedStringFill {
 public:
  explicit SharedStringFill(BuiltRange& built);
  explicit SharedStringFill(CollectedStrings& collected) : collected_(&collected) {}
  /// True when the next table entry is used by a cell (otherwise skip() it unread).
  bool wanted() const {
    if (collected_ != nullptr) return !collected_->full;
    return next_ < built_->shared.size() && built_->shared[next_].index == index_;
  }
  /// The next entry's text, for every cell that uses it; fails with too_much_text before
  /// copying when those copies would take the range past its text budget.
  Result<void> put(std::string text);
  void skip() { ++index_; }
  /// True once every waiting cell is filled; the rest of the table may be left unread.
  bool complete() const {
    if (collected_ != nullptr)
      return collected_->full || (collected_->stop != nullptr && collected_->stop->load());
    return next_ >= built_->shared.size();
  }
  /// At the table's end: fails when a cell points past it ("shared string N is past the
  /// table of M strings").
  Result<void> finish() const;

 private:
  BuiltRange* built_ = nullptr;
  CollectedStrings* collected_ = nullptr;
  std::size_t next_ = 0;
  std::uint32_t index_ = 0;
};

/// "A1" style reference of zero-based (row, col), for error texts.
std::string cell_name(std::uint64_t row, std::uint64_t col);

}  // namespace lumaro::workbook
