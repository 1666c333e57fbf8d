#include "commands/frame.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include "engine/cores.hpp"
#include "engine/text/encoding.hpp"

namespace lumaro::commands {
namespace {

std::string system_text(int err) { return std::strerror(err); }

// The system stops a path at its first NUL, so such a path would name another file.
constexpr std::string_view NUL_IN_PATH = "path contains a NUL character";
bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Closes on every path out, so a failed step cannot leak the descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; returns errno of a failed close, 0 otherwise.
  int close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

constexpr std::string_view TEMP_ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int TEMP_NAME_ATTEMPTS = 100;

std::string random_temp_name() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, TEMP_ALPHABET.size() - 1);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += TEMP_ALPHABET[pick(generator)];
  return name;
}

// Reading /proc leaves the process umask alone; changing it, even briefly, would race with
// files created on other threads.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
      } catch (...) {
        break;
      }
    }
  }
  mode_t old = ::umask(0);
  ::umask(old);
  return old;
}

// The replaced file's permissions, or those of any new file: the temporary file is created
// private and must not pass that on. Only the rwx bits: new content never inherits set-ID.
mode_t result_mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  return 0666 & ~current_umask();
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// After the rename, so the new directory entry survives a crash too. Some file systems
// refuse to flush a directory; the file is in place by then, so that is not a failure.
void flush_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A file at least this large is read in parts at once, each of at least READ_PART_BYTES.
constexpr std::size_t PARALLEL_READ_BYTES = 4 << 20;
constexpr std::size_t READ_PART_BYTES = 2 << 20;

// The first `size` bytes of the file into `data`, in parts on several threads: true when
// every part was read whole, false when one found the file ending before it.
CmdResult<bool> read_in_parts(int fd, char* data, std::size_t size) {
  const std::size_t parts = piece_count(size, READ_PART_BYTES, usable_cores());
  std::vector<int> errors(parts, 0);
  std::vector<char> whole(parts, 1);
  run_pieces(parts, [&](std::size_t k) {
    std::size_t at = piece_start(size, parts, k);
    const std::size_t end = piece_start(size, parts, k + 1);
    while (at < end) {
      const ssize_t n = ::pread(fd, data + at, end - at, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        errors[k] = errno;
        return;
      }
      if (n == 0) {
        whole[k] = 0;
        return;
      }
      at += static_cast<std::size_t>(n);
    }
  });
  for (const int err : errors)
    if (err != 0) return CmdError::io(system_text(err));
  return std::all_of(whole.begin(), whole.end(), [](char w) { return w != 0; });
}

}  // namespace

CmdError::CmdError(const Error& error) : code(error_code(error.kind())), message(error.message()) {}

CmdError CmdError::invalid_input(std::string message) {
  return CmdError(std::string(error_code(ErrorKind::InvalidInput)), std::move(message));
}

CmdError CmdError::io(std::string message) {
  return CmdError(std::string(error_code(ErrorKind::Io)), std::move(message));
}

// No default: a kind without its code does not build.
std::string_view error_code(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Io:
      return "io";
    case ErrorKind::Csv:
      return "csv";
    case ErrorKind::ExcelRead:
      return "excel_read";
    case ErrorKind::EncryptedWorkbook:
      return "excel_read";
    case ErrorKind::ExcelWrite:
      return "excel_write";
    case ErrorKind::TooManyRows:
      return "too_many_rows";
    case ErrorKind::TooManyContacts:
      return "too_many_contacts";
    case ErrorKind::TooManyColumns:
      return "invalid_input";
    case ErrorKind::VcfLineTooLong:
      return "vcf_line_too_long";
    case ErrorKind::UnsupportedFormat:
      return "unsupported_format";
    case ErrorKind::EmptyResult:
      return "empty_result";
    case ErrorKind::NoSuchSheet:
      return "invalid_input";
    case ErrorKind::InvalidInput:
      return "invalid_input";
  }
  return "invalid_input";  // not reached: every kind has its case
}

CmdResult<CommandInput> read_command_input(std::string_view path) {
  if (has_nul(path)) return CmdError::io(std::string(NUL_IN_PATH));
  const std::string path_text(path);
  Fd fd(::open(path_text.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return CmdError::io(system_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return CmdError::io(system_text(errno));
  if (S_ISDIR(st.st_mode)) return CmdError::io(system_text(EISDIR));

  // Read straight into their place, which a file of known size gets with a byte more, so that
  // the read that finds its end has room. One that grows, or whose size is not known
  // beforehand (a pipe, /proc), moves to twice the room whenever it fills it.
  const std::size_t known =
      S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  std::size_t room = known > 0 ? known + 1 : 1 << 16;
  auto data = std::make_unique_for_overwrite<char[]>(room);
  std::size_t size = 0;
  if (known >= PARALLEL_READ_BYTES) {
    // Taking fresh memory from the system and copying into it is most of the time a large
    // file takes to read: its parts are read at once on several threads. Should one of them
    // find the file shorter than it was, the file changed meanwhile and is read again in one.
    if (auto read = read_in_parts(fd.get(), data.get(), known); !read)
      return read.error();
    else
      size = *read ? known : 0;
    if (::lseek(fd.get(), static_cast<off_t>(size), SEEK_SET) < 0)
      return CmdError::io(system_text(errno));
  }
  for (;;) {
    if (size == room) {
      auto larger = std::make_unique_for_overwrite<char[]>(room * 2);
      std::memcpy(larger.get(), data.get(), size);
      data = std::move(larger);
      room *= 2;
    }
    ssize_t n = ::read(fd.get(), data.get() + size, room - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return CmdError::io(system_text(errno));
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  CommandInput input;
  input.bytes = FileBytes(std::move(data), size);
  input.file_name = text::decode_utf8_lossy(std::filesystem::path(path_text).filename().native());
  return input;
}

CmdResult<void> write_atomic(std::string_view path, std::string_view bytes) {
  if (has_nul(path)) return CmdError::io(std::string(NUL_IN_PATH));
  const std::string target(path);
  std::filesystem::path dir = std::filesystem::path(target).parent_path();
  if (dir.empty()) dir = ".";

  // The temporary file is made and removed through a handle on its directory, so that it is
  // cleaned up even when the directory is moved away while the bytes are written.
  std::string temp = (dir / random_temp_name()).native();
  Fd dir_fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0) {
    return CmdError::io("cannot create temporary file " + temp + ": " + system_text(errno));
  }
  std::string temp_name;
  int fd_value = -1;
  for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
    if (attempt > 0) temp = (dir / random_temp_name()).native();
    temp_name = std::filesystem::path(temp).filename().native();
    fd_value =
        ::openat(dir_fd.get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_value >= 0 || errno != EEXIST) break;
  }
  if (fd_value < 0) {
    return CmdError::io("cannot create temporary file " + temp + ": " + system_text(errno));
  }
  Fd fd(fd_value);
  auto remove_temp = [&] { ::unlinkat(dir_fd.get(), temp_name.c_str(), 0); };

  auto fail_writing = [&](int err) {
    fd.close();
    remove_temp();
    return CmdError::io("cannot write temporary file " + temp + ": " + system_text(err));
  };
  if (int err = write_all(fd.get(), bytes)) return fail_writing(err);
  if (::fchmod(fd.get(), result_mode(target)) != 0) return fail_writing(errno);
  if (::fsync(fd.get()) != 0) return fail_writing(errno);
  if (int err = fd.close()) {
    remove_temp();
    return CmdError::io("cannot write temporary file " + temp + ": " + system_text(err));
  }

  // The destination is still named by its path: a directory swapped in under that name gets
  // the file, a path that no longer leads to a directory fails.
  if (::renameat(dir_fd.get(), temp_name.c_str(), AT_FDCWD, target.c_str()) != 0) {
    int err = errno;
    remove_temp();
    return CmdError::io("cannot rename " + temp + " to " + target + ": " + system_text(err));
  }
  flush_directory(dir.native());
  return {};
}

}  // namespace lumaro::commands
