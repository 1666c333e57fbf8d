#include "engine/workbook/range_builder.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/cell_ref.hpp"
#include "engine/cores.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro::workbook {
namespace {

// Cleaning removes these before it trims, so they never count.
bool is_dropped(char32_t c) { return c == 0 || c == '\r'; }

// Decodes one scalar of UTF-8 at `pos`; a malformed byte stands for itself as U+FFFD.
char32_t decode_one(std::string_view s, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || b0 > 0xF4 || pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t c = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos += len;
  return c;
}

// A cell waiting for shared string i is a Text cell with integer -(i + 1).
bool is_waiting(const CellValue& v) { return v.kind == CellKind::Text && v.integer < 0; }

}  // namespace

// Leading: white space, NUL and CR are skipped. Storing: up to max_chars kept characters.
// Tail: the text is full; one more character that is not white space is kept, so the
// cleaner's trailing trim cannot reach into the stored part, and then nothing more.
void CellText::add(char32_t c, std::string_view bytes) {
  switch (state_) {
    case State::Leading:
      if (is_dropped(c) || text::is_white_space(c)) return;
      state_ = max_chars_ == 0 ? State::Tail : State::Storing;
      if (state_ == State::Tail) return add(c, bytes);
      [[fallthrough]];
    case State::Storing:
      if (is_dropped(c)) return;
      text_.append(bytes);
      if (++chars_ == max_chars_) state_ = State::Tail;
      return;
    case State::Tail:
      if (is_dropped(c) || text::is_white_space(c)) return;
      text_.append(bytes);
      state_ = State::Done;
      return;
    case State::Done:
      return;
  }
}

void CellText::append(std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size() && state_ != State::Done) {
    if (state_ == State::Storing) {
      // Plain ASCII and two-byte characters (Cyrillic, Greek, accented Latin), none of them
      // dropped, are stored in runs; anything else takes the general path below.
      std::size_t end = pos;
      std::size_t chars = 0;
      const std::size_t room = max_chars_ - chars_;
      for (;;) {
        const std::size_t limit = end + std::min(utf8.size() - end, room - chars);
        std::size_t ascii = end;
        while (ascii < limit) {
          const auto b = static_cast<unsigned char>(utf8[ascii]);
          if (b >= 0x80 || b == 0 || b == '\r') break;
          ++ascii;
        }
        chars += ascii - end;
        end = ascii;
        if (chars == room || end + 1 >= utf8.size()) break;
        const auto b = static_cast<unsigned char>(utf8[end]);
        if (b < 0xC2 || b > 0xDF || (static_cast<unsigned char>(utf8[end + 1]) & 0xC0) != 0x80) {
          break;
        }
        end += 2;
        ++chars;
      }
      if (end > pos) {
        text_.append(utf8.substr(pos, end - pos));
        chars_ += chars;
        if (chars_ == max_chars_) state_ = State::Tail;
        pos = end;
        continue;
      }
    }
    const std::size_t start = pos;
    const char32_t c = decode_one(utf8, pos);
    if (c == 0xFFFD && pos - start == 1 && static_cast<unsigned char>(utf8[start]) >= 0x80) {
      append_code_point(c);
    } else {
      add(c, utf8.substr(start, pos - start));
    }
  }
}

void CellText::append_other_code_point(char32_t c) {
  if (state_ == State::Done) return;
  // UTF-8 as text::append_utf8 writes it, without a string of its own.
  const char32_t shown = c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
  char bytes[4];
  std::size_t size = 0;
  if (shown < 0x80) {
    bytes[size++] = static_cast<char>(shown);
  } else if (shown < 0x800) {
    bytes[size++] = static_cast<char>(0xC0 | (shown >> 6));
    bytes[size++] = static_cast<char>(0x80 | (shown & 0x3F));
  } else if (shown < 0x10000) {
    bytes[size++] = static_cast<char>(0xE0 | (shown >> 12));
    bytes[size++] = static_cast<char>(0x80 | ((shown >> 6) & 0x3F));
    bytes[size++] = static_cast<char>(0x80 | (shown & 0x3F));
  } else {
    bytes[size++] = static_cast<char>(0xF0 | (shown >> 18));
    bytes[size++] = static_cast<char>(0x80 | ((shown >> 12) & 0x3F));
    bytes[size++] = static_cast<char>(0x80 | ((shown >> 6) & 0x3F));
    bytes[size++] = static_cast<char>(0x80 | (shown & 0x3F));
  }
  add(c, std::string_view(bytes, size));
}

std::size_t CellText::append_units(const char* units, std::size_t count, bool wide) {
  if (state_ != State::Storing) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(units);
  const std::size_t room = max_chars_ - chars_;
  const std::size_t old = text_.size();
  // A stored unit takes three bytes at most, and at most `room` are stored.
  text_.resize(old + 3 * std::min(count, room));
  char* const begin = text_.data() + old;
  char* out = begin;
  std::size_t stored = 0;
  std::size_t i = 0;
  while (i < count && stored < room) {
    // Eight ASCII units other than NUL and CR at a time, where eight more characters fit.
    while (wide && count - i >= 8 && room - stored >= 8 &&
           eight_plain_ascii_units(p + 2 * i, out)) {
      out += 8;
      i += 8;
      stored += 8;
    }
    if (i == count || stored == room) break;
    const auto u = static_cast<char16_t>(wide ? p[2 * i] | p[2 * i + 1] << 8 : p[i]);
    if (u >= 0xD800 && u <= 0xDFFF) break;
    ++i;
    if (is_dropped(u)) continue;
    if (u < 0x80) {
      *out++ = static_cast<char>(u);
    } else if (u < 0x800) {
      *out++ = static_cast<char>(0xC0 | (u >> 6));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      *out++ = static_cast<char>(0xE0 | (u >> 12));
      *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
    }
    ++stored;
  }
  text_.resize(old + static_cast<std::size_t>(out - begin));
  chars_ += stored;
  if (chars_ == max_chars_) state_ = State::Tail;
  return i;
}

void CellText::append_repeated(char c, std::uint64_t count) {
  const auto ch = static_cast<unsigned char>(c);
  const bool skippable = is_dropped(ch) || text::is_white_space(ch);
  for (std::uint64_t i = 0; i < count && state_ != State::Done; ++i) {
    if (skippable && (state_ == State::Leading || state_ == State::Tail)) return;
    add(ch, std::string_view(&c, 1));
  }
}

std::string CellText::take() {
  // A copy of exactly the text's size, so that the collector keeps its room for the next
  // cell instead of growing a new text for each one.
  std::string out(text_);
  clear();
  return out;
}

void CellText::clear() {
  text_.clear();
  chars_ = 0;
  state_ = State::Leading;
}

Result<void> RangeBuilder::extend(std::uint64_t first_row, std::uint64_t last_row,
                                  std::uint64_t first_col, std::uint64_t last_col) {
  const std::uint64_t lo_row = any_ ? std::min(min_row_, first_row) : first_row;
  const std::uint64_t hi_row = any_ ? std::max(max_row_, last_row) : last_row;
  if (hi_row - lo_row >= limits_.max_rows) {
    return Error::too_many_rows(limits_.max_rows > 0 ? limits_.max_rows - 1 : 0);
  }
  const std::uint64_t lo_col = any_ ? std::min(min_col_, first_col) : first_col;
  const std::uint64_t hi_col = any_ ? std::max(max_col_, last_col) : last_col;
  min_row_ = lo_row, max_row_ = hi_row, min_col_ = lo_col, max_col_ = hi_col;
  any_ = true;
  if (!too_wide_ && hi_col - lo_col >= limits_.max_columns) {
    // The range cannot be returned any more; only the row check still matters.
    too_wide_ = true;
    drop_cells();
  }
  return {};
}

void RangeBuilder::drop_cells() {
  rows_.clear();
  rows_.shrink_to_fit();
  text_bytes_ = 0;
}

void RangeBuilder::store(std::uint64_t row, std::uint64_t col, CellValue&& value) {
  if (rows_.empty()) base_row_ = row;
  if (row < base_row_) {
    rows_.insert(rows_.begin(), static_cast<std::size_t>(base_row_ - row), {});
    base_row_ = row;
  }
  const auto r = static_cast<std::size_t>(row - base_row_);
  if (r >= rows_.size()) {
    const std::size_t previous = rows_.empty() ? 0 : rows_.back().size();
    rows_.resize(r + 1);
    rows_[r].reserve(previous);  // rows tend to be as wide as the one before
  }
  auto& cells = rows_[r];
  const std::uint64_t c = col;
  text_bytes_ += value.text.size();
  if (cells.empty() || cells.back().col < c) {
    cells.push_back({c, std::move(value)});
    return;
  }
  auto at = std::lower_bound(cells.begin(), cells.end(), c,
                             [](const Entry& e, std::uint64_t want) { return e.col < want; });
  if (at != cells.end() && at->col == c) {
    text_bytes_ -= at->value.text.size();
    at->value = std::move(value);
  } else {
    cells.insert(at, {c, std::move(value)});
  }
}

Result<void> RangeBuilder::add_anywhere(std::uint64_t row, std::uint64_t col, CellValue&& value) {
  auto ok = extend(row, row, col, col);
  if (!ok) return ok;
  if (!storing()) return {};
  store(row, col, std::move(value));
  if (text_bytes_ > limits_.max_text_bytes) {
    too_much_text_ = true;
    drop_cells();
  }
  return {};
}

Result<void> RangeBuilder::add_block(std::uint64_t row, std::uint64_t col, std::uint64_t rows,
                                     std::uint64_t cols, const CellValue& value) {
  if (value.kind == CellKind::Empty || rows == 0 || cols == 0) return {};
  auto ok = extend(row, row + rows - 1, col, col + cols - 1);
  if (!ok) return ok;
  if (!storing()) return {};
  // Both spans are now within the limits, so the copies are bounded by them too; their text
  // is checked before any is made, as a short text repeated can stand for gigabytes.
  if (const std::uint64_t size = value.text.size(); size != 0) {
    const std::uint64_t room = (limits_.max_text_bytes - text_bytes_) / size;  // copies that fit
    if (rows > room || cols > room / rows) {
      too_much_text_ = true;
      drop_cells();
      return {};
    }
  }
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < cols; ++c) store(row + r, col + c, CellValue(value));
  }
  return {};
}

Result<void> RangeBuilder::add_shared(std::uint64_t row, std::uint64_t col, std::uint32_t index) {
  CellValue value;
  value.kind = CellKind::Text;
  value.integer = -static_cast<std::int64_t>(index) - 1;
  ++shared_added_;
  return add(row, col, std::move(value));
}

bool RangeBuilder::absorb(RangeBuilder&& later) {
  if (!storing() || !later.storing()) return false;
  if (!later.any_) return true;
  if (any_ && later.min_row_ <= max_row_) return false;
  const std::uint64_t lo_row = any_ ? min_row_ : later.min_row_;
  const std::uint64_t lo_col = any_ ? std::min(min_col_, later.min_col_) : later.min_col_;
  const std::uint64_t hi_col = any_ ? std::max(max_col_, later.max_col_) : later.max_col_;
  if (later.max_row_ - lo_row >= limits_.max_rows || hi_col - lo_col >= limits_.max_columns ||
      later.text_bytes_ > limits_.max_text_bytes - text_bytes_) {
    return false;
  }
  // While storing, the rows held run from the first row with a cell to the last: the later
  // ones follow after empty rows for the gap.
  if (!any_) base_row_ = later.base_row_;
  rows_.resize(static_cast<std::size_t>(later.base_row_ - base_row_));
  std::move(later.rows_.begin(), later.rows_.end(), std::back_inserter(rows_));
  min_row_ = lo_row, max_row_ = later.max_row_, min_col_ = lo_col, max_col_ = hi_col;
  any_ = true;
  text_bytes_ += later.text_bytes_;
  shared_added_ += later.shared_added_;
  later = RangeBuilder(later.limits_);
  return true;
}

std::optional<RangeBuilder> RangeBuilder::read_in_pieces(
    std::span<const std::uint64_t> rows, std::uint64_t from, std::uint64_t end,
    const RangeLimits& limits,
    const std::function<bool(std::uint64_t at, std::uint64_t to, RangeBuilder& builder)>& read) {
  const std::size_t pieces = piece_count(rows.size(), ROWS_PER_PIECE, usable_cores());
  if (pieces < 2) return std::nullopt;
  std::vector<std::uint64_t> cuts(pieces - 1);
  for (std::size_t k = 1; k < pieces; ++k) cuts[k - 1] = rows[piece_start(rows.size(), pieces, k)];
  return read_cut_pieces(cuts, from, end, limits, read);
}

std::optional<RangeBuilder> RangeBuilder::read_cut_pieces(
    std::span<const std::uint64_t> cuts, std::uint64_t from, std::uint64_t end,
    const RangeLimits& limits,
    const std::function<bool(std::uint64_t at, std::uint64_t to, RangeBuilder& builder)>& read) {
  const std::size_t pieces = cuts.size() + 1;
  std::vector<std::optional<RangeBuilder>> built(pieces);
  run_pieces(pieces, [&](std::size_t k) {
    const std::uint64_t at = k == 0 ? from : cuts[k - 1];
    const std::uint64_t to = k + 1 == pieces ? end : cuts[k];
    RangeBuilder builder(limits);
    if (read(at, to, builder)) built[k].emplace(std::move(builder));
  });
  for (std::size_t k = 0; k < pieces; ++k) {
    if (!built[k] || (k > 0 && !built[0]->absorb(std::move(*built[k])))) return std::nullopt;
  }
  return std::move(built[0]);
}

Result<BuiltRange> RangeBuilder::finish() {
  if (too_wide_) {
    return Error::too_many_columns(limits_.max_columns);
  }
  if (too_much_text_) return too_much_text(limits_.max_text_bytes);
  BuiltRange built;
  built.max_text_bytes = limits_.max_text_bytes;
  built.text_bytes = text_bytes_;
  if (!any_) return built;
  const auto width = static_cast<std::size_t>(max_col_ - min_col_ + 1);
  const auto height = static_cast<std::size_t>(max_row_ - min_row_ + 1);
  built.range.width = width;
  built.range.rows.resize(height);
  built.shared.reserve(shared_added_);
  for (std::size_t r = 0; r < height; ++r) {
    const std::uint64_t absolute = min_row_ + r;
    if (absolute < base_row_ || absolute - base_row_ >= rows_.size()) continue;
    // The stored row becomes the range's own, its columns made relative in place.
    auto& out = built.range.rows[r];
    out = std::move(rows_[static_cast<std::size_t>(absolute - base_row_)]);
    // A row that grew past the room reserved for it gives the rest back, as a copy made
    // to its size would.
    if (out.capacity() != out.size()) out.shrink_to_fit();
    for (std::size_t position = 0; position < out.size(); ++position) {
      SparseCell& cell = out[position];
      cell.col -= min_col_;
      if (is_waiting(cell.value)) {
        const auto index = static_cast<std::uint32_t>(-(cell.value.integer + 1));
        built.shared.push_back(
            {index, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(position)});
        cell.value.integer = 0;
      }
    }
  }
  std::vector<std::vector<Entry>>().swap(rows_);
  return built;
}

SharedStringFill::SharedStringFill(BuiltRange& built) : built_(&built) {
  // The table is read in order, so the waiting cells are taken in the order of their entries,
  // and of one entry in the order they were stored.
  if (!built.shared_in_order) {
    std::stable_sort(built.shared.begin(), built.shared.end(),
                     [](const SharedCell& a, const SharedCell& b) { return a.index < b.index; });
    built.shared_in_order = true;
  }
}

Result<void> SharedStringFill::put(std::string text) {
  if (collected_ != nullptr) {
    const std::uint64_t cost = text.size() + 32;
    if (collected_->full || cost > collected_->max_bytes - collected_->bytes) {
      collected_->full = true;
    } else {
      collected_->bytes += cost;
      collected_->texts.push_back(std::move(text));
    }
    ++index_;
    return {};
  }
  auto& shared = built_->shared;
  if (!wanted()) {
    ++index_;
    return {};
  }
  std::size_t last = next_;
  while (last + 1 < shared.size() && shared[last + 1].index == index_) ++last;
  const std::uint64_t copies = last - next_ + 1;
  if (!text.empty() && copies > (built_->max_text_bytes - built_->text_bytes) / text.size()) {
    return too_much_text(built_->max_text_bytes);
  }
  built_->text_bytes += copies * text.size();
  for (std::size_t i = next_; i < last; ++i) {
    built_->range.rows[shared[i].row][shared[i].position].value.text = text;
  }
  built_->range.rows[shared[last].row][shared[last].position].value.text = std::move(text);
  next_ = last + 1;
  ++index_;
  return {};
}

Result<void> SharedStringFill::finish() const {
  if (collected_ != nullptr || complete()) return {};
  return Error::excel_read("shared string " + std::to_string(built_->shared[next_].index) +
                           " is past the table of " + std::to_string(index_) + " strings");
}

SheetRange to_dense(SparseRange range) {
  SheetRange dense;
  dense.width = range.width;
  dense.rows.resize(range.rows.size());
  for (std::size_t r = 0; r < range.rows.size(); ++r) {
    dense.rows[r].resize(range.width);
    for (auto& cell : range.rows[r]) dense.rows[r][cell.col] = std::move(cell.value);
    std::vector<SparseCell>().swap(range.rows[r]);
  }
  return dense;
}

Result<SheetRange> Workbook::read_range(std::size_t index, const RangeLimits& limits) {
  auto cells = read_cells(index, limits);
  if (!cells) return cells.error();
  return to_dense(std::move(*cells));
}

Error too_much_text(std::uint64_t max_text_bytes) {
  return Error::excel_read("the sheet holds more text than can be read (over " +
                           std::to_string(max_text_bytes) + " bytes)");
}

std::string cell_name(std::uint64_t row, std::uint64_t col) { return cell_ref(row, col); }

}  // namespace lumaro::workbook
