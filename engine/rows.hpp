// rows: the plain grid of text cells that the table readers produce and the mapping reads.
#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro {

class RowBuilder;

/// One table row; rows of one table may differ in length, a missing cell reads as empty.
/// Its cells live in one block, their ends and then their bytes, so that a cell costs four
/// bytes besides its text: a wide export's rows of mostly empty cells stay small.
class Row {
 public:
  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    iterator() = default;
    iterator(const Row* row, std::size_t at) : row_(row), at_(at) {}
    const std::string_view operator*() const { return (*row_)[at_]; }
    const std::string_view operator[](difference_type n) const {
      return (*row_)[at_ + static_cast<std::size_t>(n)];
    }
    iterator& operator++() { return ++at_, *this; }
    iterator operator++(int) { return {row_, at_++}; }
    iterator& operator--() { return --at_, *this; }
    iterator operator--(int) { return {row_, at_--}; }
    iterator& operator+=(difference_type n) { return at_ += static_cast<std::size_t>(n), *this; }
    iterator& operator-=(difference_type n) { return at_ -= static_cast<std::size_t>(n), *this; }
    friend iterator operator+(iterator it, difference_type n) { return it += n; }
    friend iterator operator+(difference_type n, iterator it) { return it += n; }
    friend iterator operator-(iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const iterator& a, const iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const iterator& a, const iterator& b) { return a.at_ <=> b.at_; }

   private:
    const Row* row_ = nullptr;
    std::size_t at_ = 0;
  };
  using const_iterator = iterator;
  using value_type = std::string_view;
  using size_type = std::size_t;

  Row() = default;
  Row(std::initializer_list<std::string_view> cells);
  Row(std::size_t count, std::string_view cell);
  Row(const std::vector<std::string>& cells);  // NOLINT: a list of texts reads as a row
  Row(const Row& other);
  Row(Row&& other) noexcept = default;
  Row& operator=(const Row& other);
  Row& operator=(Row&& other) noexcept = default;
  ~Row() = default;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  /// The cell at `column`, which must be below size(). Const, so that assigning to it, which
  /// would change nothing, does not compile: set() changes a cell.
  const std::string_view operator[](std::size_t column) const {
    const std::uint32_t* ends = this->ends();
    const std::uint32_t begin = column == 0 ? 0 : ends[column - 1];
    return {text() + begin, ends[column] - begin};
  }
  const std::string_view front() const { return (*this)[0]; }
  const std::string_view back() const { return (*this)[count_ - 1]; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, count_}; }

  // Changes build the row anew: they are for the odd cell of a header row, not for reading.
  void push_back(std::string_view cell);
  void pop_back();
  /// Cuts the row to `count` cells or widens it with empty ones.
  void resize(std::size_t count);
  void set(std::size_t column, std::string_view cell);

  friend bool operator==(const Row& a, const Row& b);

 private:
  friend class RowBuilder;
  const std::uint32_t* ends() const { return reinterpret_cast<const std::uint32_t*>(block_.get()); }
  const char* text() const { return block_.get() + count_ * sizeof(std::uint32_t); }
  std::size_t text_size() const { return count_ == 0 ? 0 : ends()[count_ - 1]; }

  std::unique_ptr<char[]> block_;
  std::uint32_t count_ = 0;
};

/// Collects one row's cells in room that is reused from one row to the next.
class RowBuilder {
 public:
  std::size_t size() const { return ends_.size(); }
  void add(std::string_view cell);
  void add_empty(std::size_t count);
  /// The cell at `column`: past size(), the cells between are empty; below it, it replaces
  /// the cell there.
  void add_at(std::size_t column, std::string_view cell);
  /// The row collected so far, in a block of its own; the builder is empty again.
  Row take();
  void clear();

 private:
  std::string text_;
  std::vector<std::uint32_t> ends_;
};

}  // namespace lumaro
