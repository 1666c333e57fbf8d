// error: the engine's one error type, its limits, and the Result that carries a value or an error.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace lumaro {

inline constexpr std::size_t MAX_VCF_LINE_CHARS = 10000;
inline constexpr std::size_t MAX_CONTACTS = 10000;
inline constexpr std::size_t MAX_CSV_ROWS = 10000;
// A workbook takes back every contact we write to one: as many data rows as contacts.
inline constexpr std::size_t MAX_SHEET_ROWS = MAX_CONTACTS;
inline constexpr std::size_t MAX_COLUMNS = 256;
inline constexpr std::size_t MAX_SHORT_TEXT_CHARS = 255;
inline constexpr std::size_t MAX_LONG_TEXT_CHARS = 5000;

/// What went wrong. The command layer gives every kind its code in a switch, so a new kind
/// does not build until it has one.
enum class ErrorKind {
  Io,
  Csv,
  ExcelRead,
  /// A workbook that opens only with a password; worded and coded as an Excel read error.
  EncryptedWorkbook,
  ExcelWrite,
  TooManyRows,
  TooManyContacts,
  /// Worded and coded as invalid input, like NoSuchSheet.
  TooManyColumns,
  VcfLineTooLong,
  UnsupportedFormat,
  EmptyResult,
  NoSuchSheet,
  InvalidInput,
};

/// A kind plus its payload and, for a workbook that cannot be read, where in it: the format
/// ("XLSX") and the part ("xl/worksheets/sheet1.xml"). `message()` is the only place that
/// words it.
class Error {
 public:
  static Error io(std::string description);
  static Error csv(std::string description);
  static Error excel_read(std::string description);
  /// `format` is the reader's name ("XLS").
  static Error encrypted_workbook(std::string format);
  static Error excel_write(std::string description);
  static Error too_many_rows(std::size_t limit);
  static Error too_many_contacts(std::size_t limit);
  static Error too_many_columns(std::size_t limit);
  static Error vcf_line_too_long(std::size_t limit);
  /// `extension` is lower-cased, without the dot, empty when the name has none.
  static Error unsupported_format(std::string extension);
  static Error empty_result();
  /// A sheet index at or past the workbook's count.
  static Error no_such_sheet();
  static Error invalid_input(std::string message);

  /// The same error placed in a format, unless it names one already. Only the two workbook
  /// reading kinds take a place; any other error comes back as it is.
  Error in_format(std::string_view format) &&;
  /// The same error placed in a part of the package, unless it names one already (a ZIP
  /// member's failure names the member under its own spelling); as in_format otherwise.
  Error in_part(std::string_view part) &&;

  ErrorKind kind() const { return kind_; }
  /// The wrapped description, the extension or the message, without its place; empty for
  /// the other kinds.
  const std::string& text() const { return text_; }
  /// The workbook format the error happened in; empty when none is known.
  const std::string& format() const { return format_; }
  /// The package part the error happened in; empty when none is known.
  const std::string& part() const { return part_; }
  /// The limit of the four limit kinds; 0 for the others.
  std::size_t limit() const { return limit_; }
  /// The fixed English text, e.g. "too many rows (maximum 10000)" or
  /// "Excel read error: XLSX: xl/workbook.xml: part is missing".
  std::string message() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(ErrorKind kind, std::string text, std::size_t limit)
      : kind_(kind), text_(std::move(text)), limit_(limit) {}
  bool takes_a_place() const;
  ErrorKind kind_;
  std::string text_;
  std::string format_;
  std::string part_;
  std::size_t limit_;
};

namespace detail {
template <class U, class T, class E>
inline constexpr bool is_value_for =
    std::is_constructible_v<T, U&&> && !std::is_convertible_v<U&&, E> &&
    !std::is_same_v<std::remove_cvref_t<U>, T>;
template <class G, class T, class E>
inline constexpr bool is_error_for =
    std::is_convertible_v<G&&, E> && !std::is_constructible_v<T, G&&> &&
    !std::is_same_v<std::remove_cvref_t<G>, E>;
}  // namespace detail

/// A value or an error of type E, with the member names of std::expected so the move to it
/// is an alias. Anything that converts to E (an engine Error to a layer's own error type)
/// is taken as the error.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;
  Result(const T& value) : state_(std::in_place_index<0>, value) {}
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
  requires(detail::is_value_for<U, T, E> && !std::is_same_v<std::remove_cvref_t<U>, Result>)
      Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  template <class G>
  requires(detail::is_error_for<G, T, E> && !std::is_same_v<std::remove_cvref_t<G>, Result>)
      Result(G&& error)
      : state_(std::in_place_index<1>, E(std::forward<G>(error))) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> state_;
};

/// Success without a value, or an error of type E.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  Result() = default;
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  template <class G>
  requires(std::is_convertible_v<G&&, E> && !std::is_same_v<std::remove_cvref_t<G>, E> &&
           !std::is_same_v<std::remove_cvref_t<G>, Result>) Result(G&& error)
      : state_(std::in_place_index<1>, E(std::forward<G>(error))) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  void value() const {}
  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<std::monostate, E> state_;
};

}  // namespace lumaro
