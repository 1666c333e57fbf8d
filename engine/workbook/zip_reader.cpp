#include "engine/workbook/zip_reader.hpp"

#include <dlfcn.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/cores.hpp"
#include "engine/text/ascii.hpp"

namespace lumaro::workbook {
namespace {

using text::ascii_iequal;

constexpr std::size_t CHUNK_BYTES = 64 * 1024;
// A deflated member of at least this many bytes is inflated on a thread of its own, a few
// chunks ahead of its reader, where there are cores enough for the two members a workbook
// reader may read at once and their readers.
constexpr std::uint64_t READ_AHEAD_BYTES = 4 * CHUNK_BYTES;
constexpr std::size_t READ_AHEAD_CORES = 4;
// Chunks a reading-ahead thread holds: the one the reader has and those inflated after it.
constexpr std::size_t READ_AHEAD_SLOTS = 8;
// A whole member's pages are mapped and given back in huge pages where the kernel has them.
constexpr std::uintptr_t HUGE_PAGE_BYTES = 2 << 20;

std::size_t page_bytes() {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// The functions of libzip this reader calls, found once the library is loaded.
struct Libzip {
  decltype(&::zip_error_init) error_init = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_open_from_source) open_from_source = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;
  decltype(&::zip_get_num_entries) get_num_entries = nullptr;
  decltype(&::zip_get_name) get_name = nullptr;
  decltype(&::zip_stat_init) stat_init = nullptr;
  decltype(&::zip_stat_index) stat_index = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_file_get_error) file_get_error = nullptr;
};

struct LoadedLibzip {
  Libzip api;
  std::string failure;  // why it could not be loaded; empty once it is
};

template <class Function>
bool find_symbol(void* library, const char* name, Function& out, std::string& failure) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) {
    if (failure.empty()) failure = std::string(LUMARO_LIBZIP_SONAME " has no ") + name;
    return false;
  }
  out = reinterpret_cast<Function>(symbol);
  return true;
}

// Loaded on first use, by its soname from the standard library path, and never unloaded.
const LoadedLibzip& loaded_libzip() {
  static const LoadedLibzip loaded = [] {
    LoadedLibzip out;
    void* library = ::dlopen(LUMARO_LIBZIP_SONAME, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = ::dlerror();
      out.failure = std::string("the ZIP library " LUMARO_LIBZIP_SONAME " cannot be loaded (") +
                    (why != nullptr ? why : "no reason given") + ")";
      return out;
    }
    Libzip& api = out.api;
    std::string& failure = out.failure;
    const bool all =
        find_symbol(library, "zip_error_init", api.error_init, failure) &&
        find_symbol(library, "zip_error_fini", api.error_fini, failure) &&
        find_symbol(library, "zip_error_strerror", api.error_strerror, failure) &&
        find_symbol(library, "zip_source_buffer_create", api.source_buffer_create, failure) &&
        find_symbol(library, "zip_source_free", api.source_free, failure) &&
        find_symbol(library, "zip_open_from_source", api.open_from_source, failure) &&
        find_symbol(library, "zip_discard", api.discard, failure) &&
        find_symbol(library, "zip_strerror", api.strerror, failure) &&
        find_symbol(library, "zip_get_num_entries", api.get_num_entries, failure) &&
        find_symbol(library, "zip_get_name", api.get_name, failure) &&
        find_symbol(library, "zip_stat_init", api.stat_init, failure) &&
        find_symbol(library, "zip_stat_index", api.stat_index, failure) &&
        find_symbol(library, "zip_fopen_index", api.fopen_index, failure) &&
        find_symbol(library, "zip_fread", api.fread, failure) &&
        find_symbol(library, "zip_fclose", api.fclose, failure) &&
        find_symbol(library, "zip_file_get_error", api.file_get_error, failure);
    if (!all) out.failure = "the ZIP library cannot be used (" + out.failure + ")";
    return out;
  }();
  return loaded;
}

// libzip's functions; only called once an archive is open, so the library is loaded.
const Libzip& lz() { return loaded_libzip().api; }

// libzip's own archive over the bytes, or its description of why they are none.
Result<zip*> open_library(std::string_view bytes) {
  const LoadedLibzip& loaded = loaded_libzip();
  if (!loaded.failure.empty()) return Error::excel_read(loaded.failure);
  const Libzip& api = loaded.api;
  zip_error_t error;
  api.error_init(&error);
  zip_source_t* source = api.source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source == nullptr ? nullptr : api.open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    if (source != nullptr) api.source_free(source);
    std::string text = api.error_strerror(&error);
    api.error_fini(&error);
    return Error::excel_read("not a ZIP package (" + text + ")");
  }
  api.error_fini(&error);
  return archive;
}

// A member of an archive whose directory we read ourselves.
struct Entry {
  std::string name;
  std::string_view packed;  // the member's stored or deflated bytes
  std::uint64_t size = 0;   // inflated, as declared
  std::uint32_t crc = 0;
  bool deflated = false;
};

}  // namespace

// The members of an archive whose directory we read ourselves, in directory order.
struct ZipArchive::Directory {
  Directory(std::string_view archive_bytes, std::vector<Entry> archive_entries)
      : bytes(archive_bytes), entries(std::move(archive_entries)) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    if (library != nullptr) lz().discard(library);
  }
  // libzip's archive over the same bytes, opened on first need.
  Result<zip*> library_archive() {
    if (library != nullptr) return library;
    auto opened = open_library(bytes);
    if (!opened) return opened.error();
    library = *opened;
    return library;
  }

  std::string_view bytes;
  std::vector<Entry> entries;
  zip* library = nullptr;
};

namespace {

constexpr std::size_t END_BYTES = 22;
constexpr std::size_t LOCATOR_BYTES = 20;
constexpr std::size_t CENTRAL_BYTES = 46;
constexpr std::size_t LOCAL_BYTES = 30;
// libzip looks for the end record in this many bytes at the archive's end.
constexpr std::size_t END_SCAN_BYTES = 0xFFFF + END_BYTES + LOCATOR_BYTES;
constexpr std::string_view END_MAGIC("PK\x05\x06", 4);
constexpr std::string_view LOCATOR_MAGIC("PK\x06\x07", 4);
constexpr std::string_view CENTRAL_MAGIC("PK\x01\x02", 4);
constexpr std::string_view LOCAL_MAGIC("PK\x03\x04", 4);
// General purpose flags of a plain member: deflate options, a data descriptor, UTF-8 names.
constexpr std::uint16_t PLAIN_FLAGS = 0x0002 | 0x0004 | 0x0008 | 0x0800;
constexpr std::uint16_t DATA_DESCRIPTOR = 0x0008;

std::uint16_t get16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}
std::uint32_t get32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(get16(bytes, at)) |
         static_cast<std::uint32_t>(get16(bytes, at + 2)) << 16;
}

std::uint64_t get64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(get32(bytes, at)) |
         static_cast<std::uint64_t>(get32(bytes, at + 4)) << 32;
}

constexpr std::uint16_t WIDE16 = 0xFFFF;
constexpr std::uint32_t WIDE32 = 0xFFFFFFFF;

// Extra fields that fill their space exactly and change nothing of how libzip reads the
// member but the ZIP64 one, which is handed back: none of a UTF-8 name or comment in place
// of the header's, or AES; a ZIP64 field at most once.
bool plain_extra(std::string_view extra, std::optional<std::string_view>& zip64) {
  zip64.reset();
  std::size_t at = 0;
  while (at < extra.size()) {
    if (extra.size() - at < 4) return false;
    const std::uint16_t id = get16(extra, at);
    const std::uint16_t length = get16(extra, at + 2);
    if (id == 0x7075 || id == 0x6375 || id == 0x9901) return false;
    if (extra.size() - at - 4 < length) return false;
    if (id == 0x0001) {
      if (zip64) return false;
      zip64 = extra.substr(at + 4, length);
    }
    at += 4 + std::size_t{length};
  }
  return true;
}

// A name libzip gives back as it stands, whatever the UTF-8 flag says: printable ASCII.
bool plain_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Where the central directory lies, from the end record and, for ZIP64, its own end record.
struct DirectorySpan {
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
  std::size_t end = 0;  // where the directory ends: at the (ZIP64) end record
};

constexpr std::size_t ZIP64_END_BYTES = 56;
constexpr std::string_view ZIP64_END_MAGIC("PK\x06\x06", 4);

// The directory's place as every libzip reads it, or nothing for any other form: exactly one
// end record where libzip looks for it (so no choice between candidates is left), a comment
// that fills the rest to the byte, one disk, and a directory that ends where the next record
// starts. A ZIP64 archive has its end record and locator right before the end record, whose
// own fields say the same or "see there".
std::optional<DirectorySpan> find_directory(std::string_view bytes) {
  if (bytes.size() < END_BYTES) return std::nullopt;
  const std::size_t scan = bytes.size() > END_SCAN_BYTES ? bytes.size() - END_SCAN_BYTES : 0;
  const std::size_t end = bytes.find(END_MAGIC, scan);
  if (end == std::string_view::npos || bytes.find(END_MAGIC, end + 1) != std::string_view::npos)
    return std::nullopt;
  if (bytes.size() - end < END_BYTES) return std::nullopt;
  if (bytes.size() - end - END_BYTES != get16(bytes, end + 20)) return std::nullopt;
  const std::uint16_t on_disk = get16(bytes, end + 8);
  const std::uint16_t count = get16(bytes, end + 10);
  const std::uint32_t size = get32(bytes, end + 12);
  const std::uint32_t offset = get32(bytes, end + 16);
  if (get16(bytes, end + 4) != 0 || get16(bytes, end + 6) != 0) return std::nullopt;
  if (end < LOCATOR_BYTES || bytes.substr(end - LOCATOR_BYTES, 4) != LOCATOR_MAGIC) {
    if (on_disk != count || count == 0 || count == WIDE16) return std::nullopt;
    if (size == WIDE32 || offset == WIDE32 || std::uint64_t{offset} + size != end)
      return std::nullopt;
    return DirectorySpan{offset, count, end};
  }
  const std::size_t locator = end - LOCATOR_BYTES;
  if (get32(bytes, locator + 4) != 0 || get32(bytes, locator + 16) != 1) return std::nullopt;
  if (locator < ZIP64_END_BYTES || get64(bytes, locator + 8) != locator - ZIP64_END_BYTES)
    return std::nullopt;
  const std::size_t record = locator - ZIP64_END_BYTES;
  if (bytes.substr(record, 4) != ZIP64_END_MAGIC ||
      get64(bytes, record + 4) != ZIP64_END_BYTES - 12 || get32(bytes, record + 16) != 0 ||
      get32(bytes, record + 20) != 0)
    return std::nullopt;
  const std::uint64_t on_disk64 = get64(bytes, record + 24);
  const std::uint64_t count64 = get64(bytes, record + 32);
  const std::uint64_t size64 = get64(bytes, record + 40);
  const std::uint64_t offset64 = get64(bytes, record + 48);
  if (on_disk64 != count64 || count64 == 0 || count64 > size64 / CENTRAL_BYTES) return std::nullopt;
  if ((on_disk != WIDE16 && on_disk != on_disk64) || (count != WIDE16 && count != count64) ||
      (size != WIDE32 && size != size64) || (offset != WIDE32 && offset != offset64))
    return std::nullopt;
  if (offset64 > record || record - offset64 != size64) return std::nullopt;
  return DirectorySpan{offset64, count64, record};
}

// The members of a plain archive, or nothing when anything is unusual: then libzip reads it,
// so that an archive it refuses is refused with its words, and one it reads in its own way
// (a second end record, a short count, names from extra fields) gives its members. Every
// check is at least as strict as libzip's when it opens and reads without a consistency
// check, and some are stricter (the local headers, overlaps, duplicate names).
std::optional<std::vector<Entry>> read_directory(std::string_view bytes) {
  const auto span = find_directory(bytes);
  if (!span) return std::nullopt;
  const std::size_t directory_offset = span->offset;
  const std::size_t end = span->end;
  std::vector<Entry> entries;
  entries.reserve(span->count);
  // Where each member's local header and data lie, to refuse overlaps.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  spans.reserve(span->count);
  std::size_t at = directory_offset;
  for (std::uint64_t i = 0; i < span->count; ++i) {
    if (end - at < CENTRAL_BYTES || bytes.substr(at, 4) != CENTRAL_MAGIC) return std::nullopt;
    const std::uint16_t version_needed = get16(bytes, at + 6);
    const std::uint16_t flags = get16(bytes, at + 8);
    const std::uint16_t method = get16(bytes, at + 10);
    const std::uint32_t stamp = get32(bytes, at + 12);
    const std::uint32_t crc = get32(bytes, at + 16);
    const std::uint32_t packed32 = get32(bytes, at + 20);
    const std::uint32_t size32 = get32(bytes, at + 24);
    const std::uint16_t name_length = get16(bytes, at + 28);
    const std::uint16_t extra_length = get16(bytes, at + 30);
    const std::uint16_t comment_length = get16(bytes, at + 32);
    const std::uint16_t start_disk = get16(bytes, at + 34);
    const std::uint32_t offset32 = get32(bytes, at + 42);
    if ((flags & ~PLAIN_FLAGS) != 0 || (method != 0 && method != 8)) return std::nullopt;
    if (start_disk != 0 || comment_length != 0) return std::nullopt;
    const std::size_t variable = std::size_t{name_length} + extra_length;
    if (end - at - CENTRAL_BYTES < variable) return std::nullopt;
    const std::string_view name = bytes.substr(at + CENTRAL_BYTES, name_length);
    std::optional<std::string_view> zip64;
    if (!plain_name(name) ||
        !plain_extra(bytes.substr(at + CENTRAL_BYTES + name_length, extra_length), zip64))
      return std::nullopt;
    at += CENTRAL_BYTES + variable;
    // The ZIP64 field holds exactly the values the entry leaves to it, in their order.
    std::uint64_t size = size32;
    std::uint64_t packed_size = packed32;
    std::uint64_t offset = offset32;
    const std::size_t wide = (size32 == WIDE32) + (packed32 == WIDE32) + (offset32 == WIDE32);
    if (wide > 0 || zip64) {
      if (!zip64 || wide == 0 || zip64->size() != 8 * wide) return std::nullopt;
      std::size_t next = 0;
      for (std::uint64_t* value : {&size, &packed_size, &offset}) {
        if (*value != WIDE32) continue;
        *value = get64(*zip64, next);
        next += 8;
      }
    }
    // A stored member is its own bytes; an empty one is given empty, whatever it declares.
    if ((method == 0 && packed_size != size) || (packed_size == 0 && size != 0))
      return std::nullopt;
    // One zlib stream takes at most this much input in one go.
    if (packed_size >= WIDE32) return std::nullopt;

    // The local header agrees with the central entry, and its member lies before the
    // directory.
    if (offset > directory_offset || directory_offset - offset < LOCAL_BYTES ||
        bytes.substr(offset, 4) != LOCAL_MAGIC)
      return std::nullopt;
    const std::size_t local = offset;
    const std::uint16_t local_flags = get16(bytes, local + 6);
    if (get16(bytes, local + 4) > version_needed || (local_flags & ~PLAIN_FLAGS) != 0 ||
        get16(bytes, local + 8) != method || get32(bytes, local + 10) != stamp)
      return std::nullopt;
    const std::uint16_t local_name_length = get16(bytes, local + 26);
    const std::uint16_t local_extra_length = get16(bytes, local + 28);
    const std::size_t data = local + LOCAL_BYTES + local_name_length + local_extra_length;
    if (data > directory_offset || directory_offset - data < packed_size) return std::nullopt;
    std::optional<std::string_view> local_zip64;
    if (bytes.substr(local + LOCAL_BYTES, local_name_length) != name ||
        !plain_extra(bytes.substr(local + LOCAL_BYTES + local_name_length, local_extra_length),
                     local_zip64))
      return std::nullopt;
    std::uint64_t local_values[] = {get32(bytes, local + 14), get32(bytes, local + 18),
                                    get32(bytes, local + 22)};
    // A local ZIP64 field holds both sizes, and the header leaves both to it.
    if (local_zip64) {
      if (local_values[1] != WIDE32 || local_values[2] != WIDE32 || local_zip64->size() != 16)
        return std::nullopt;
      local_values[2] = get64(*local_zip64, 0);
      local_values[1] = get64(*local_zip64, 8);
    } else if (local_values[1] == WIDE32 || local_values[2] == WIDE32) {
      return std::nullopt;
    }
    const std::uint64_t central_values[] = {crc, packed_size, size};
    for (std::size_t v = 0; v < 3; ++v) {
      // Behind a data descriptor the local header may leave a value zero.
      const bool left_out = (local_flags & DATA_DESCRIPTOR) != 0 && local_values[v] == 0;
      if (local_values[v] != central_values[v] && !left_out) return std::nullopt;
    }
    spans.emplace_back(local, data + packed_size);
    entries.push_back(
        Entry{std::string(name), bytes.substr(data, packed_size), size, crc, method == 8});
  }
  // The entries fill the directory exactly.
  if (at != end) return std::nullopt;
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) return std::nullopt;
  }
  // No two names alike, ASCII case ignored, so a lookup by name has one answer.
  std::vector<std::string> folded;
  folded.reserve(entries.size());
  for (const Entry& entry : entries) {
    std::string name = entry.name;
    for (char& c : name) c = text::ascii_lower_char(c);
    folded.push_back(std::move(name));
  }
  std::sort(folded.begin(), folded.end());
  if (std::adjacent_find(folded.begin(), folded.end()) != folded.end()) return std::nullopt;
  return entries;
}

}  // namespace

// A member of our own directory, from its first chunk until libzip takes it over.
struct ZipMember::Own {
  enum class Mode { Pending, Stored, Streaming };
  Own(ZipArchive::Directory* archive_directory, std::uint64_t member_index)
      : directory(archive_directory),
        index(member_index),
        entry(&archive_directory->entries[member_index]) {}
  Own(const Own&) = delete;
  Own& operator=(const Own&) = delete;
  ~Own() {
    if (ahead) {
      {
        const std::lock_guard<std::mutex> hold(ahead->lock);
        ahead->quit = true;
      }
      ahead->changed.notify_all();
      ahead->worker.join();
    }
    if (inflating) inflateEnd(&stream);
  }

  // The next bytes of the stream into `out`; fewer than `want` only at its clean end. False
  // at any trouble, with nothing of this chunk to be delivered.
  bool inflate_chunk(char* out, std::uint64_t want, std::uint64_t& got);
  // Starts a thread that inflates the chunks ahead of the reader, as inflate_chunk would
  // one at a time up to `limit` bytes; nothing when no thread can be had.
  void start_ahead(std::uint64_t limit);
  // The next chunk the thread inflated; false where inflate_chunk failed for it.
  bool take_ahead(const char*& data, std::uint64_t& got);

  ZipArchive::Directory* directory;
  std::uint64_t index;
  const Entry* entry;
  Mode mode = Mode::Pending;
  z_stream stream{};
  bool inflating = false;  // stream is initialised
  bool stream_ended = false;
  std::uint32_t crc = 0;  // of the bytes inflated so far

  // Chunks inflated ahead on a thread of their own; the stream is then the thread's alone.
  struct Ahead {
    std::mutex lock;
    std::condition_variable changed;
    std::unique_ptr<char[]> slots =
        std::make_unique_for_overwrite<char[]>(READ_AHEAD_SLOTS * CHUNK_BYTES);
    std::array<std::uint64_t, READ_AHEAD_SLOTS> sizes{};
    std::size_t produced = 0;  // chunks inflated
    std::size_t taken = 0;     // chunks handed to the reader, who still uses the last one
    bool finished = false;     // nothing more will be produced
    bool quit = false;         // the member is going away
    std::thread worker;
  };
  std::unique_ptr<Ahead> ahead;

 private:
  void run_ahead(std::uint64_t limit);
};

bool ZipMember::Own::inflate_chunk(char* out, std::uint64_t want, std::uint64_t& got) {
  stream.next_out = reinterpret_cast<Bytef*>(out);
  stream.avail_out = static_cast<uInt>(want);
  while (stream.avail_out > 0 && !stream_ended) {
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      stream_ended = true;
    } else if (status != Z_OK) {
      return false;  // damage, or the deflated bytes end before the stream does
    }
  }
  got = want - stream.avail_out;
  // libdeflate's CRC-32, the same sums as zlib's, several times faster on this path.
  crc = libdeflate_crc32(crc, out, static_cast<std::size_t>(got));
  return !stream_ended || crc == entry->crc;
}

void ZipMember::Own::start_ahead(std::uint64_t limit) {
  ahead = std::make_unique<Ahead>();
  try {
    ahead->worker = std::thread([this, limit] { run_ahead(limit); });
  } catch (const std::system_error&) {
    ahead.reset();
  }
}

// The chunks are cut as the reader would cut them, each asking one byte more than the limit
// leaves, so that the chunk which crosses it is the one the reader fails at; the thread
// stops after it, at the end, or at the first chunk that fails.
void ZipMember::Own::run_ahead(std::uint64_t limit) {
  Ahead& a = *ahead;
  std::uint64_t inflated = 0;
  for (;;) {
    std::size_t slot = 0;
    {
      std::unique_lock<std::mutex> hold(a.lock);
      // The slot of the chunk the reader holds is not written over.
      a.changed.wait(hold, [&] { return a.quit || a.produced + 1 < a.taken + READ_AHEAD_SLOTS; });
      if (a.quit) return;
      slot = a.produced % READ_AHEAD_SLOTS;
    }
    const std::uint64_t room = limit - inflated + 1;
    const std::uint64_t want = room < CHUNK_BYTES ? room : CHUNK_BYTES;
    std::uint64_t got = 0;
    const bool clean = inflate_chunk(a.slots.get() + slot * CHUNK_BYTES, want, got);
    inflated += got;
    const bool done = !clean || got == 0 || inflated > limit;
    {
      const std::lock_guard<std::mutex> hold(a.lock);
      if (clean) {
        a.sizes[slot] = got;
        ++a.produced;
      }
      // A chunk that failed is not produced: the reader finds none where it looks.
      a.finished = done;
    }
    a.changed.notify_all();
    if (done) return;
  }
}

bool ZipMember::Own::take_ahead(const char*& data, std::uint64_t& got) {
  Ahead& a = *ahead;
  {
    std::unique_lock<std::mutex> hold(a.lock);
    a.changed.wait(hold, [&] { return a.produced > a.taken || a.finished; });
    if (a.produced == a.taken) return false;  // this chunk failed
    const std::size_t slot = a.taken % READ_AHEAD_SLOTS;
    data = a.slots.get() + slot * CHUNK_BYTES;
    got = a.sizes[slot];
    ++a.taken;
  }
  a.changed.notify_all();
  return true;
}

ZipMember::Pages::Pages(Pages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      released_(std::exchange(other.released_, 0)) {}

ZipMember::Pages& ZipMember::Pages::operator=(Pages&& other) noexcept {
  if (this != &other) {
    Pages gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    released_ = std::exchange(other.released_, 0);
  }
  return *this;
}

ZipMember::Pages::~Pages() {
  if (data_ != nullptr && mapped_ > released_) ::munmap(data_ + released_, mapped_ - released_);
}

// Its own mapping rather than the heap: the heap would keep the member's pages after it is
// read, as a hole that later allocations fill only in part. Aligned for transparent huge
// pages and made resident in one call, since a fault per 4 KiB page costs about as much as
// libdeflate saves over zlib.
ZipMember::Pages ZipMember::Pages::map(std::size_t size) {
  Pages pages;
  const std::size_t length = (size + page_bytes() - 1) / page_bytes() * page_bytes();
  void* raw = ::mmap(nullptr, length + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return pages;
  const auto raw_begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t begin = (raw_begin + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
  const std::uintptr_t raw_end = raw_begin + length + HUGE_PAGE_BYTES;
  if (begin > raw_begin) ::munmap(raw, begin - raw_begin);
  if (raw_end > begin + length)
    ::munmap(reinterpret_cast<void*>(begin + length), raw_end - begin - length);
  pages.data_ = reinterpret_cast<char*>(begin);
  pages.mapped_ = length;
  // Hints: where the kernel declines one, the pages come as they are touched.
  ::madvise(pages.data_, length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  ::madvise(pages.data_, length, MADV_POPULATE_WRITE);
#endif
  return pages;
}

void ZipMember::Pages::release_before(std::size_t offset) {
  const std::size_t end = offset / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
  if (end <= released_) return;
  ::munmap(data_ + released_, end - released_);
  released_ = end;
}

ZipMember::ZipMember(zip_file* file, std::string name, std::uint64_t declared_size,
                     const std::atomic<bool>* stop, std::optional<Packed> packed)
    : file_(file),
      stop_(stop),
      name_(std::move(name)),
      declared_size_(declared_size),
      packed_(packed) {}

ZipMember::ZipMember(std::unique_ptr<Own> own, std::string name, std::uint64_t declared_size,
                     const std::atomic<bool>* stop)
    : own_(std::move(own)), stop_(stop), name_(std::move(name)), declared_size_(declared_size) {}

ZipMember::ZipMember(ZipMember&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      own_(std::move(other.own_)),
      stop_(other.stop_),
      name_(std::move(other.name_)),
      declared_size_(other.declared_size_),
      delivered_(other.delivered_),
      ended_(other.ended_),
      packed_(other.packed_),
      whole_(std::move(other.whole_)),
      buffer_(std::move(other.buffer_)) {}

ZipMember& ZipMember::operator=(ZipMember&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) lz().fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    own_ = std::move(other.own_);
    stop_ = other.stop_;
    name_ = std::move(other.name_);
    declared_size_ = other.declared_size_;
    delivered_ = other.delivered_;
    ended_ = other.ended_;
    packed_ = other.packed_;
    whole_ = std::move(other.whole_);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

ZipMember::~ZipMember() {
  if (file_ != nullptr) lz().fclose(file_);
}

ZipMember::Pages ZipMember::inflate_checked(std::string_view deflated, std::uint64_t size,
                                            std::uint32_t crc) {
  Pages inflated = Pages::map(size);
  if (inflated.data() == nullptr) return {};
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  if (decompressor == nullptr) return {};
  std::size_t got = 0;
  const libdeflate_result result = libdeflate_deflate_decompress(
      decompressor, deflated.data(), deflated.size(), inflated.data(), size, &got);
  libdeflate_free_decompressor(decompressor);
  if (result != LIBDEFLATE_SUCCESS || got != size ||
      libdeflate_crc32(0, inflated.data(), got) != crc)
    return {};
  return inflated;
}

bool ZipMember::inflate_whole() {
  const Packed packed = *packed_;
  packed_.reset();
  zip_file_t* raw = lz().fopen_index(packed.archive, packed.index, ZIP_FL_COMPRESSED);
  if (raw == nullptr) return false;
  // The deflated copy is mapped too, so that it leaves no hole in the heap either.
  const Pages deflated = Pages::map(packed.size);
  if (deflated.data() == nullptr) {
    lz().fclose(raw);
    return false;
  }
  const zip_int64_t got = lz().fread(raw, deflated.data(), packed.size);
  lz().fclose(raw);
  if (got < 0 || static_cast<std::uint64_t>(got) != packed.size) return false;
  Pages inflated =
      inflate_checked(std::string_view(deflated.data(), packed.size), declared_size_, packed.crc);
  if (inflated.data() == nullptr) return false;
  whole_ = std::move(inflated);
  // The streaming handle is not needed any more; its inflater's memory goes with it.
  lz().fclose(file_);
  file_ = nullptr;
  return true;
}

Result<void> ZipMember::start_own() {
  const Entry& entry = *own_->entry;
  // libzip gives a member without bytes as empty, its CRC unchecked.
  if (entry.packed.empty() || !entry.deflated) {
    if (!entry.packed.empty() &&
        libdeflate_crc32(0, entry.packed.data(), entry.packed.size()) != entry.crc) {
      return take_over();
    }
    own_->mode = Own::Mode::Stored;
    return {};
  }
  // A large member is inflated ahead of its reader on another thread, in the chunks
  // streaming gives, so that inflating runs beside reading instead of before it.
  const bool ahead = declared_size_ >= READ_AHEAD_BYTES && usable_cores() >= READ_AHEAD_CORES;
  if (!ahead && fits_whole()) return inflate_own_whole() ? Result<void>{} : take_over();
  z_stream& stream = own_->stream;
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return take_over();
  own_->inflating = true;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.packed.data()));
  stream.avail_in = static_cast<uInt>(entry.packed.size());
  own_->mode = Own::Mode::Streaming;
  // Where no thread can be had, the member streams here instead, in the same chunks.
  if (ahead)
    own_->start_ahead(declared_size_ < MAX_MEMBER_BYTES ? declared_size_ : MAX_MEMBER_BYTES);
  return {};
}

bool ZipMember::stream_own(std::uint64_t want, std::uint64_t& got, const char*& data) {
  if (own_->ahead) return own_->take_ahead(data, got);
  data = buffer_.data();
  return own_->inflate_chunk(buffer_.data(), want, got);
}

// Every chunk delivered so far was whole and clean, and libzip inflates the same bytes into
// the same chunks up to there, so from here on the member is libzip's, as if it had read it
// from the start.
Result<void> ZipMember::take_over() {
  auto library = own_->directory->library_archive();
  if (!library) return library.error();
  zip_file_t* file = lz().fopen_index(*library, own_->index, 0);
  if (file == nullptr) {
    return Error::excel_read(std::string("ZIP member cannot be opened (") +
                             lz().strerror(*library) + ")")
        .in_part(name_);
  }
  own_.reset();
  file_ = file;
  if (buffer_.empty()) buffer_.resize(CHUNK_BYTES);
  const std::uint64_t limit = declared_size_ < MAX_MEMBER_BYTES ? declared_size_ : MAX_MEMBER_BYTES;
  for (std::uint64_t skipped = 0; skipped < delivered_;) {
    const std::uint64_t room = limit - skipped + 1;
    const std::uint64_t want = room < CHUNK_BYTES ? room : CHUNK_BYTES;
    const zip_int64_t got = lz().fread(file_, buffer_.data(), want);
    if (got < 0 || static_cast<std::uint64_t>(got) != want) {
      return Error::excel_read(std::string("corrupt ZIP member (") +
                               lz().error_strerror(lz().file_get_error(file_)) + ")")
          .in_part(name_);
    }
    skipped += want;
  }
  return {};
}

bool ZipMember::fits_whole() const {
  const Entry& entry = *own_->entry;
  return entry.deflated && !entry.packed.empty() && declared_size_ > 0 &&
         declared_size_ <= MAX_WHOLE_MEMBER_BYTES && entry.packed.size() <= MAX_WHOLE_MEMBER_BYTES;
}

bool ZipMember::inflate_own_whole() {
  const Entry& entry = *own_->entry;
  Pages inflated = inflate_checked(entry.packed, declared_size_, entry.crc);
  if (inflated.data() == nullptr) return false;
  whole_ = std::move(inflated);
  own_.reset();
  return true;
}

std::optional<std::string_view> ZipMember::read_whole() {
  if (delivered_ != 0 || ended_ || !own_ || own_->mode != Own::Mode::Pending) return std::nullopt;
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return std::nullopt;
  // Anything else is left to next(), which reads the member from its start as it would have.
  if (!fits_whole() || !inflate_own_whole()) return std::nullopt;
  return std::string_view(whole_.data(), static_cast<std::size_t>(declared_size_));
}

Result<std::string_view> ZipMember::next() {
  if (ended_) return std::string_view{};
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
    ended_ = true;
    return Error::excel_read("reading stopped").in_part(name_);
  }
  // A member is inflated whole only when all of it inflates cleanly to its declared size
  // with its CRC; anything else streams from its start, as if never tried, so damage is
  // reported where and as streaming reports it.
  if (packed_) inflate_whole();
  if (own_ && own_->mode == Own::Mode::Pending) {
    if (auto started = start_own(); !started) {
      ended_ = true;
      return started.error();
    }
  }
  const bool stored = own_ && own_->mode == Own::Mode::Stored;
  const bool ahead = own_ && own_->ahead;
  if (whole_.data() == nullptr && !stored && !ahead && buffer_.empty()) buffer_.resize(CHUNK_BYTES);
  // One byte more than allowed is asked for, so a member that inflates past its header (a
  // classic bomb declares a few bytes) or past the cap is caught on the chunk that crosses.
  const std::uint64_t limit = declared_size_ < MAX_MEMBER_BYTES ? declared_size_ : MAX_MEMBER_BYTES;
  const std::uint64_t room = limit - delivered_ + 1;
  const std::uint64_t want = room < CHUNK_BYTES ? room : CHUNK_BYTES;
  if (whole_.data() != nullptr) {
    // The same chunks as streaming gives: a whole member holds exactly its declared bytes.
    // The chunk handed out before is no longer in use, nor anything before it.
    whole_.release_before(static_cast<std::size_t>(delivered_));
    const std::uint64_t left = declared_size_ - delivered_;
    const std::uint64_t got = want < left ? want : left;
    if (got == 0) {
      ended_ = true;
      whole_ = Pages();
      return std::string_view{};
    }
    delivered_ += got;
    return std::string_view(whole_.data() + (delivered_ - got), static_cast<std::size_t>(got));
  }
  const char* data = buffer_.data();
  std::uint64_t got = 0;
  if (stored) {
    // A stored member is handed out from the archive's own bytes; it holds its declared size.
    const std::string_view packed = own_->entry->packed;
    const std::uint64_t left = packed.size() - delivered_;
    got = want < left ? want : left;
    data = packed.data() + delivered_;
  } else if (own_ && !stream_own(want, got, data)) {
    if (auto taken = take_over(); !taken) {
      ended_ = true;
      return taken.error();
    }
  }
  if (file_ != nullptr) {
    data = buffer_.data();
    const zip_int64_t read = lz().fread(file_, buffer_.data(), want);
    if (read < 0) {
      return Error::excel_read(std::string("corrupt ZIP member (") +
                               lz().error_strerror(lz().file_get_error(file_)) + ")")
          .in_part(name_);
    }
    got = static_cast<std::uint64_t>(read);
  }
  if (got == 0) {
    ended_ = true;
    if (delivered_ != declared_size_) {
      return Error::excel_read("ZIP member ends after " + std::to_string(delivered_) + " of its " +
                               std::to_string(declared_size_) + " bytes")
          .in_part(name_);
    }
    return std::string_view{};
  }
  delivered_ += got;
  if (delivered_ > declared_size_) {
    ended_ = true;
    return Error::excel_read("ZIP member inflates past its declared " +
                             std::to_string(declared_size_) + " bytes")
        .in_part(name_);
  }
  if (delivered_ > MAX_MEMBER_BYTES) {
    ended_ = true;
    return Error::excel_read("ZIP member inflates past the " + std::to_string(MAX_MEMBER_BYTES) +
                             " bytes a workbook part may hold")
        .in_part(name_);
  }
  return std::string_view(data, static_cast<std::size_t>(got));
}

Result<void> ZipMember::drain() {
  for (;;) {
    auto chunk = next();
    if (!chunk) return chunk.error();
    if (chunk->empty()) return {};
  }
}

std::optional<Error> zip_library_error() {
  const LoadedLibzip& loaded = loaded_libzip();
  if (loaded.failure.empty()) return std::nullopt;
  return Error::excel_read(loaded.failure);
}

Result<ZipArchive> ZipArchive::open(std::string_view bytes) {
  if (auto entries = read_directory(bytes)) {
    return ZipArchive(std::make_unique<Directory>(bytes, std::move(*entries)));
  }
  return open_with_library(bytes);
}

Result<ZipArchive> ZipArchive::open_with_library(std::string_view bytes) {
  auto archive = open_library(bytes);
  if (!archive) return archive.error();
  return ZipArchive(*archive);
}

ZipArchive::ZipArchive(zip* archive) : archive_(archive) {}

ZipArchive::ZipArchive(std::unique_ptr<Directory> directory) : directory_(std::move(directory)) {}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      directory_(std::move(other.directory_)),
      stop_(other.stop_) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) lz().discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    directory_ = std::move(other.directory_);
    stop_ = other.stop_;
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) lz().discard(archive_);
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view name) const {
  if (directory_) {
    const auto& entries = directory_->entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (ascii_iequal(entries[i].name, name)) return i;
    }
    return std::nullopt;
  }
  const zip_int64_t count = lz().get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entry = lz().get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (entry != nullptr && ascii_iequal(entry, name)) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::uint64_t ZipArchive::entries() const {
  if (directory_) return directory_->entries.size();
  const zip_int64_t count = lz().get_num_entries(archive_, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Result<ZipMember> ZipArchive::open_member(std::uint64_t index) const {
  zip* archive = archive_;
  if (directory_) {
    if (index < directory_->entries.size()) {
      const Entry& entry = directory_->entries[index];
      return ZipMember(std::make_unique<ZipMember::Own>(directory_.get(), index), entry.name,
                       entry.size, stop_);
    }
    // libzip words the refusal of an index it does not hold.
    auto library = directory_->library_archive();
    if (!library) return library.error();
    archive = *library;
  }
  zip_stat_t stat;
  lz().stat_init(&stat);
  if (lz().stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0) {
    return Error::excel_read("ZIP member " + std::to_string(index) + " cannot be read (" +
                             lz().strerror(archive) + ")");
  }
  std::string name = (stat.valid & ZIP_STAT_NAME) ? stat.name : std::to_string(index);
  if (!(stat.valid & ZIP_STAT_SIZE)) {
    return Error::excel_read("ZIP member has no declared size").in_part(name);
  }
  zip_file_t* file = lz().fopen_index(archive, index, 0);
  if (file == nullptr) {
    return Error::excel_read(std::string("ZIP member cannot be opened (") + lz().strerror(archive) +
                             ")")
        .in_part(name);
  }
  constexpr zip_uint64_t NEEDED =
      ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  std::optional<ZipMember::Packed> packed;
  if ((stat.valid & NEEDED) == NEEDED && stat.comp_method == ZIP_CM_DEFLATE &&
      stat.encryption_method == ZIP_EM_NONE && stat.size > 0 &&
      stat.size <= MAX_WHOLE_MEMBER_BYTES && stat.comp_size <= MAX_WHOLE_MEMBER_BYTES) {
    packed = ZipMember::Packed{archive, index, stat.comp_size, stat.crc};
  }
  return ZipMember(file, std::move(name), stat.size, stop_, packed);
}

Result<std::string> ZipArchive::read_small(std::uint64_t index, std::size_t max_bytes) const {
  auto member = open_member(index);
  if (!member) return member.error();
  if (member->declared_size() > max_bytes) {
    return Error::excel_read("ZIP member is larger than " + std::to_string(max_bytes) + " bytes")
        .in_part(member->name());
  }
  std::string out;
  for (;;) {
    auto chunk = member->next();
    if (!chunk) return chunk.error();
    if (chunk->empty()) return out;
    out.append(*chunk);
  }
}

}  // namespace lumaro::workbook
