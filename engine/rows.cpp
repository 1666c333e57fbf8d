/*
 * Packs the cells of a row into one memory block: first a 32-bit end offset for each cell, then
 * the text of the cells run together. RowBuilder gathers text and ends, and take() copies them
 * into a Row. A Row is not edited in place: its changing methods feed the old cells and the change
 * through a new builder and replace the whole row, so each such call costs a full copy.
 */
#include "engine/rows.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace lumaro {
namespace {

// A row's text is counted in 32 bits; the readers' budgets keep every row far below that.
std::uint32_t checked_end(std::size_t end) {
  if (end > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("row too long");
  return static_cast<std::uint32_t>(end);
}

}  // namespace

Row::Row(std::initializer_list<std::string_view> cells) {
  RowBuilder builder;
  for (const std::string_view cell : cells) builder.add(cell);
  *this = builder.take();
}

Row::Row(std::size_t count, std::string_view cell) {
  RowBuilder builder;
  for (std::size_t k = 0; k < count; ++k) builder.add(cell);
  *this = builder.take();
}

Row::Row(const std::vector<std::string>& cells) {
  RowBuilder builder;
  for (const std::string& cell : cells) builder.add(cell);
  *this = builder.take();
}

Row::Row(const Row& other) : count_(other.count_) {
  if (other.count_ == 0) return;
  const std::size_t bytes = other.count_ * sizeof(std::uint32_t) + other.text_size();
  block_ = std::make_unique_for_overwrite<char[]>(bytes);
  std::memcpy(block_.get(), other.block_.get(), bytes);
}

Row& Row::operator=(const Row& other) {
  if (this != &other) *this = Row(other);
  return *this;
}

void Row::push_back(std::string_view cell) {
  RowBuilder builder;
  for (const std::string_view old : *this) builder.add(old);
  builder.add(cell);
  *this = builder.take();
}

void Row::pop_back() { resize(count_ - 1); }

void Row::resize(std::size_t count) {
  RowBuilder builder;
  for (std::size_t k = 0; k < count && k < count_; ++k) builder.add((*this)[k]);
  if (count > count_) builder.add_empty(count - count_);
  *this = builder.take();
}

// A column past the end is reached by filling the gap with empty cells: column 4 on a row of two
// gives five. The old block lives until take() has copied the text, so `cell` may point into this
// row.
void Row::set(std::size_t column, std::string_view cell) {
  RowBuilder builder;
  for (std::size_t k = 0; k < count_; ++k) builder.add(k == column ? cell : (*this)[k]);
  if (column >= count_) builder.add_at(column, cell);
  *this = builder.take();
}

// The ends count as well as the text: "ab", "c" and "a", "bc" hold the same text but differ in
// their first end.
bool operator==(const Row& a, const Row& b) {
  if (a.count_ != b.count_) return false;
  if (a.count_ == 0) return true;
  const std::size_t bytes = a.count_ * sizeof(std::uint32_t) + a.text_size();
  return std::memcmp(a.block_.get(), b.block_.get(), bytes) == 0;
}

void RowBuilder::add(std::string_view cell) {
  text_.append(cell);
  ends_.push_back(checked_end(text_.size()));
}

// An empty cell repeats the current end, so its length comes out as zero.
void RowBuilder::add_empty(std::size_t count) {
  ends_.insert(ends_.end(), count, checked_end(text_.size()));
}

void RowBuilder::add_at(std::size_t column, std::string_view cell) {
  if (column >= ends_.size()) {
    add_empty(column - ends_.size());
    add(cell);
    return;
  }
  // A cell written again replaces the earlier one.
  const std::size_t begin = column == 0 ? 0 : ends_[column - 1];
  // With ends 2, 5, 6, a one-byte cell at column 1 replaces three bytes from offset 2, and the
  // ends become 2, 3, 4.
  const std::size_t old_size = ends_[column] - begin;
  text_.replace(begin, old_size, cell);
  for (std::size_t k = column; k < ends_.size(); ++k)
    ends_[k] = checked_end(ends_[k] - old_size + cell.size());
}

// A row without cells gets no block. The builder is emptied at the end, ready for the next row.
Row RowBuilder::take() {
  Row row;
  const std::size_t ends_bytes = ends_.size() * sizeof(std::uint32_t);
  row.count_ = checked_end(ends_.size());
  if (row.count_ > 0) {
    row.block_ = std::make_unique_for_overwrite<char[]>(ends_bytes + text_.size());
    std::memcpy(row.block_.get(), ends_.data(), ends_bytes);
    if (!text_.empty()) std::memcpy(row.block_.get() + ends_bytes, text_.data(), text_.size());
  }
  clear();
  return row;
}

void RowBuilder::clear() {
  text_.clear();
  ends_.clear();
}

}  // namespace lumaro
