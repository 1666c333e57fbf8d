// frame: what every command shares: its error record, reading the input, writing the output.
#pragma once
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include "engine/error.hpp"

namespace lumaro::commands {

/// The failure of a command as the interface receives it: a stable code and an English
/// diagnostic that is never shown to the user.
struct CmdError {
  std::string code;
  std::string message;

  /// A check of the command's own: code "invalid_input", `message` unchanged (no prefix).
  static CmdError invalid_input(std::string message);
  /// A file-system failure: code "io".
  static CmdError io(std::string message);
  /// An engine error: the code of its kind, its own rendered text as message.
  static CmdError from(const Error& error);

  friend bool operator==(const CmdError&, const CmdError&) = default;
};

/// The interface code of an engine error kind: "io", "csv", ... "invalid_input".
std::string_view error_code(ErrorKind kind);

/// A command's value or its CmdError, with the member names of lumaro::Result.
template <class T>
class [[nodiscard]] CmdResult {
 public:
  CmdResult(const T& value) : state_(std::in_place_index<0>, value) {}
  CmdResult(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
  CmdResult(CmdError error) : state_(std::in_place_index<1>, std::move(error)) {}
  CmdResult(const Error& error) : state_(std::in_place_index<1>, CmdError::from(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const CmdError& error() const& { return std::get<1>(state_); }
  CmdError&& error() && { return std::get<1>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, CmdError> state_;
};

template <>
class [[nodiscard]] CmdResult<void> {
 public:
  CmdResult() = default;
  CmdResult(CmdError error) : error_(std::move(error)), failed_(true) {}
  CmdResult(const Error& error) : error_(CmdError::from(error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const CmdError& error() const& { return error_; }
  CmdError&& error() && { return std::move(error_); }

 private:
  CmdError error_;
  bool failed_ = false;
};

/// The input of a command, read whole.
struct CommandInput {
  std::string file_name;  // the final path component, invalid UTF-8 replaced by U+FFFD
  std::string bytes;
};

/// Reads the whole file; a missing file, a directory or a denied read gives "io" with the
/// system's text. No size limit.
CmdResult<CommandInput> read_command_input(std::string_view path);

/// Afterwards `path` holds either its former content or all of `bytes`: they go to a new
/// ".tmpXXXXXX" file beside it, flushed to disk, then renamed over it. The result keeps the
/// permissions of the file it replaces (a new file gets 0666 less the umask). Every failure
/// is "io", deletes the temporary file and leaves `path` as it was.
CmdResult<void> write_atomic(std::string_view path, std::string_view bytes);

}  // namespace lumaro::commands
