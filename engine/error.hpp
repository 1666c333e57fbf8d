// error: the engine's one error type, its limits, and the Result that carries both.
#pragma once
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumaro {

inline constexpr std::size_t MAX_VCF_LINE_CHARS = 10000;
inline constexpr std::size_t MAX_CONTACTS = 10000;
inline constexpr std::size_t MAX_CSV_ROWS = 10000;
inline constexpr std::size_t MAX_SHEET_ROWS = 5000;
inline constexpr std::size_t MAX_COLUMNS = 256;
inline constexpr std::size_t MAX_SHORT_TEXT_CHARS = 255;
inline constexpr std::size_t MAX_LONG_TEXT_CHARS = 5000;

/// The ten kinds, in the order of the command layer's error codes.
enum class ErrorKind {
  Io,
  Csv,
  ExcelRead,
  ExcelWrite,
  TooManyRows,
  TooManyContacts,
  VcfLineTooLong,
  UnsupportedFormat,
  EmptyResult,
  InvalidInput,
};

/// A kind plus its payload; `message()` is the only place that words it.
class Error {
 public:
  static Error io(std::string description);
  static Error csv(std::string description);
  static Error excel_read(std::string description);
  static Error excel_write(std::string description);
  static Error too_many_rows(std::size_t limit);
  static Error too_many_contacts(std::size_t limit);
  static Error vcf_line_too_long(std::size_t limit);
  /// `extension` is lower-cased, without the dot, empty when the name has none.
  static Error unsupported_format(std::string extension);
  static Error empty_result();
  static Error invalid_input(std::string message);

  ErrorKind kind() const { return kind_; }
  /// The wrapped description, the extension or the message; empty for the other kinds.
  const std::string& text() const { return text_; }
  /// The limit of the three limit kinds; 0 for the others.
  std::size_t limit() const { return limit_; }
  /// The fixed English text, e.g. "too many rows (maximum 10000)".
  std::string message() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(ErrorKind kind, std::string text, std::size_t limit)
      : kind_(kind), text_(std::move(text)), limit_(limit) {}
  ErrorKind kind_;
  std::string text_;
  std::size_t limit_;
};

/// A value or an Error, with the member names of std::expected so the move to it is an alias.
template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  Result(const T& value) : state_(std::in_place_index<0>, value) {}
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> && !std::is_same_v<std::remove_cvref_t<U>, T>)
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  Error& error() & { return std::get<1>(state_); }
  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  void value() const {}
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_ = Error::empty_result();
  bool failed_ = false;
};

}  // namespace lumaro
