// zip_reader: a ZIP package held in memory, its members found by name and read in chunks.
// A plain archive (one end record, a directory that agrees with every local header, stored or
// deflated members, no encryption, no ZIP64) is read by our own directory reader without
// libzip. Anything else goes whole to libzip, loaded on first need (with libcrypto and libbz2,
// which it brings), so that its errors and their texts stay libzip's; so does a member of ours
// at the first sign of damage, from its start.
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
/// A deflated member that declares at most this many bytes is inflated whole, in one call of
/// libdeflate, then handed out in the same chunks; a larger one streams.
inline constexpr std::uint64_t MAX_WHOLE_MEMBER_BYTES = std::uint64_t{16} << 20;

/// One member being inflated. Valid while its ZipArchive lives.
class ZipMember {
 public:
  ZipMember(ZipMember&&) noexcept;
  ZipMember& operator=(ZipMember&&) noexcept;
  ~ZipMember();

  /// The next inflated bytes (at most 64 KiB), an empty view at the end; the view lasts
  /// until the next call. Fails (ExcelRead, the member named) on corrupt data, a CRC
  /// mismatch, or more bytes than the member declares or than MAX_MEMBER_BYTES.
  Result<std::string_view> next();
  /// Inflates and drops the rest, so a reader that stopped early still learns of a CRC
  /// mismatch or damage further on.
  Result<void> drain();
  /// Before the first next(): the whole member inflated in one call, where it is a plain
  /// member of at most MAX_WHOLE_MEMBER_BYTES that inflates cleanly to its declared size with
  /// its CRC; the view lasts as long as the member. Nothing otherwise, with the member still
  /// to be read by next() from its start, as if this had not been asked.
  std::optional<std::string_view> read_whole();
  /// The uncompressed size the archive declares; next() never delivers more.
  std::uint64_t declared_size() const { return declared_size_; }
  const std::string& name() const { return name_; }

 private:
  friend class ZipArchive;
  struct Own;
  // The pages a whole member is inflated into, given back to the system as the reader moves
  // on, so the member is not held beside what the reader makes of it.
  class Pages {
   public:
    Pages() = default;
    Pages(Pages&& other) noexcept;
    Pages& operator=(Pages&& other) noexcept;
    ~Pages();
    /// Pages for `size` bytes, made resident at once; nothing (data() null) when the system
    /// has none to give.
    static Pages map(std::size_t size);
    char* data() const { return data_; }
    /// Gives back the whole pages before `offset` once a stretch of them has been read.
    void release_before(std::size_t offset);

   private:
    char* data_ = nullptr;
    std::size_t mapped_ = 0;
    std::size_t released_ = 0;
  };
  // Where a whole member's deflated bytes are, for inflating it in one call.
  struct Packed {
    zip* archive = nullptr;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
  };
  ZipMember(zip_file* file, std::string name, std::uint64_t declared_size,
            const std::atomic<bool>* stop, std::optional<Packed> packed);
  ZipMember(std::unique_ptr<Own> own, std::string name, std::uint64_t declared_size,
            const std::atomic<bool>* stop);
  // `deflated` inflated in one call into pages of their own; nothing (data() null) where it
  // does not inflate to exactly `size` bytes with that CRC, or the memory cannot be had.
  static Pages inflate_checked(std::string_view deflated, std::uint64_t size, std::uint32_t crc);
  // Fills whole_ with the member, inflated and checked; false leaves the member to stream.
  bool inflate_whole();
  // Whether a member of our own directory is deflated and small enough to inflate whole.
  bool fits_whole() const;
  // Inflates such a member whole into whole_, checked; false, with nothing changed, where it
  // does not inflate cleanly to its declared size with its CRC.
  bool inflate_own_whole();
  // The first chunk of a member of our own directory: inflated whole or stored, when that
  // checks out; a large one starts streaming; anything else goes to libzip.
  Result<void> start_own();
  // The next bytes of our own stream, at `data` (buffer_, or a chunk inflated ahead); fewer
  // than `want` only at its clean end. False at any trouble, with nothing delivered from
  // this chunk.
  bool stream_own(std::uint64_t want, std::uint64_t& got, const char*& data);
  // Hands the member to libzip from its start, skipping what was delivered already.
  Result<void> take_over();
  zip_file* file_ = nullptr;
  // Set for a member of our own directory until libzip takes it over.
  std::unique_ptr<Own> own_;
  const std::atomic<bool>* stop_ = nullptr;
  std::string name_;
  std::uint64_t declared_size_ = 0;
  std::uint64_t delivered_ = 0;
  bool ended_ = false;
  // Set while the member may still be inflated whole, before its first chunk.
  std::optional<Packed> packed_;
  // The whole member once inflated, else nothing; the chunk buffer is then never made.
  Pages whole_;
  std::vector<char> buffer_;
};

/// Why libzip cannot be loaded, loading it if that was not tried yet; nothing once it is
/// loaded. Without it only the plain archives our own directory reader takes can be read.
std::optional<Error> zip_library_error();

/// A read-only archive over bytes the caller keeps alive.
class ZipArchive {
 public:
  /// Fails (ExcelRead) with libzip's description when the bytes are no readable ZIP archive,
  /// or when an archive that is not plain needs libzip and it cannot be loaded.
  static Result<ZipArchive> open(std::string_view bytes);
  /// The same archive read by libzip alone, as for an archive that is not plain; for holding
  /// our own directory reader to libzip's.
  static Result<ZipArchive> open_with_library(std::string_view bytes);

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
  /// on another thread that is no longer wanted ends within one chunk (or one whole member
  /// of at most MAX_WHOLE_MEMBER_BYTES). The flag outlives the archive's members.
  void stop_when(const std::atomic<bool>* stop) { stop_ = stop; }
  /// True when libzip reads the directory, false when our own reader does.
  bool read_by_library() const { return directory_ == nullptr; }

 private:
  friend class ZipMember;
  // Our own reading of the directory, with libzip opened on the same bytes at first need.
  struct Directory;
  explicit ZipArchive(zip* archive);
  explicit ZipArchive(std::unique_ptr<Directory> directory);
  zip* archive_ = nullptr;
  // Held on the heap, so that members keep it across a move of the archive.
  std::unique_ptr<Directory> directory_;
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace lumaro::workbook
