// zip_reader: a ZIP package held in memory, its members found by name and read in chunks.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "engine/error.hpp"

struct zip;
struct zip_file;

namespace lumaro::workbook {

/// No member is inflated past this many bytes, whatever its header declares: at the slowest
/// markup (tiny empty elements) parsing this much takes several seconds already.
inline constexpr std::uint64_t MAX_MEMBER_BYTES = std::uint64_t{256} << 20;

/// One member being inflated. Valid while its ZipArchive lives.
class ZipMember {
 public:
  ZipMember(ZipMember&&) noexcept;
  ZipMember& operator=(ZipMember&&) noexcept;
  ~ZipMember();

  /// The next inflated bytes, an empty view at the end; the view lasts until the next call.
  /// Fails (ExcelRead, the member named) on corrupt data, a CRC mismatch, or more bytes
  /// than the member declares or than MAX_MEMBER_BYTES.
  Result<std::string_view> next();
  /// Inflates and drops the rest, so a reader that stopped early still learns of a CRC
  /// mismatch or damage further on.
  Result<void> drain();
  /// The uncompressed size the archive declares; next() never delivers more.
  std::uint64_t declared_size() const { return declared_size_; }
  const std::string& name() const { return name_; }

 private:
  friend class ZipArchive;
  ZipMember(zip_file* file, std::string name, std::uint64_t declared_size,
            const std::atomic<bool>* stop);
  zip_file* file_ = nullptr;
  const std::atomic<bool>* stop_ = nullptr;
  std::string name_;
  std::uint64_t declared_size_ = 0;
  std::uint64_t delivered_ = 0;
  bool ended_ = false;
  std::vector<char> buffer_;
};

/// A read-only archive over bytes the caller keeps alive.
class ZipArchive {
 public:
  /// Fails (ExcelRead) with libzip's description when the bytes are no readable ZIP archive.
  static Result<ZipArchive> open(std::string_view bytes);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  /// The member of that exact name, ASCII case ignored (package part names ignore case).
  std::optional<std::uint64_t> find(std::string_view name) const;
  /// The members the central directory lists.
  std::uint64_t entries() const;
  /// Starts inflating a member; a large one fails only once it delivers too much, so a
  /// reader that stops early (at the strings it needs) can still use it.
  Result<ZipMember> open_member(std::uint64_t index) const;
  /// A whole member of at most `max_bytes` inflated bytes; a larger one fails.
  Result<std::string> read_small(std::uint64_t index, std::size_t max_bytes) const;
  /// Once `*stop` is true, every member opened afterwards fails at its next chunk, so work
  /// on another thread that is no longer wanted ends within one chunk. The flag outlives
  /// the archive's members.
  void stop_when(const std::atomic<bool>* stop) { stop_ = stop; }

 private:
  explicit ZipArchive(zip* archive) : archive_(archive) {}
  zip* archive_ = nullptr;
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace lumaro::workbook
