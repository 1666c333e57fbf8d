// frame: what every command shares: its error record, reading the input, writing the output.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include "engine/error.hpp"

namespace lumaro::commands {

/// The failure of a command as the interface receives it: a stable code and an English
/// diagnostic that is never shown to the user.
struct CmdError {
  std::string code;
  std::string message;

  CmdError() = default;
  CmdError(std::string code_text, std::string message_text)
      : code(std::move(code_text)), message(std::move(message_text)) {}
  /// An engine error: the code of its kind, its own rendered text as message. Implicit, so
  /// a command hands an engine failure on as it is.
  CmdError(const Error& error);

  /// A check of the command's own: code "invalid_input", `message` unchanged (no prefix).
  static CmdError invalid_input(std::string message);
  /// A file-system failure: code "io".
  static CmdError io(std::string message);
  /// The same as the converting constructor, for where the conversion should be seen.
  static CmdError from(const Error& error) { return CmdError(error); }

  friend bool operator==(const CmdError&, const CmdError&) = default;
};

/// The interface code of an engine error kind: "io", "csv", ... "invalid_input".
std::string_view error_code(ErrorKind kind);

/// A command's value or its CmdError; an engine Error given as the error becomes its CmdError.
template <class T>
using CmdResult = Result<T, CmdError>;

/// A file's bytes, in memory that is not filled before they are read into it.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(std::unique_ptr<char[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}
  std::string_view view() const { return {data_.get(), size_}; }
  operator std::string_view() const { return view(); }
  std::size_t size() const { return size_; }
  /// Gives the memory back: no bytes from then on.
  void release() {
    data_.reset();
    size_ = 0;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

/// The input of a command, read whole.
struct CommandInput {
  std::string file_name;  // the final path component, invalid UTF-8 replaced by U+FFFD
  FileBytes bytes;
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
