#include "engine/workbook/zip_reader.hpp"

#include <dlfcn.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

#include <utility>

#include "engine/text/ascii.hpp"

namespace lumaro::workbook {
namespace {

using text::ascii_iequal;

constexpr std::size_t CHUNK_BYTES = 64 * 1024;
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

}  // namespace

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

ZipMember::ZipMember(ZipMember&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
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
  Pages inflated = Pages::map(declared_size_);
  if (inflated.data() == nullptr) return false;
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  if (decompressor == nullptr) return false;
  std::size_t size = 0;
  const libdeflate_result result = libdeflate_deflate_decompress(
      decompressor, deflated.data(), packed.size, inflated.data(), declared_size_, &size);
  libdeflate_free_decompressor(decompressor);
  if (result != LIBDEFLATE_SUCCESS || size != declared_size_) return false;
  if (libdeflate_crc32(0, inflated.data(), size) != packed.crc) return false;
  whole_ = std::move(inflated);
  // The streaming handle is not needed any more; its inflater's memory goes with it.
  lz().fclose(file_);
  file_ = nullptr;
  return true;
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
  if (whole_.data() == nullptr && buffer_.empty()) buffer_.resize(CHUNK_BYTES);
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
  const zip_int64_t got = lz().fread(file_, buffer_.data(), want);
  if (got < 0) {
    return Error::excel_read(std::string("corrupt ZIP member (") +
                             lz().error_strerror(lz().file_get_error(file_)) + ")")
        .in_part(name_);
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
  delivered_ += static_cast<std::uint64_t>(got);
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
  return std::string_view(buffer_.data(), static_cast<std::size_t>(got));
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
  const LoadedLibzip& loaded = loaded_libzip();
  if (!loaded.failure.empty()) return Error::excel_read(loaded.failure);
  const Libzip& api = loaded.api;
  zip_error_t error;
  api.error_init(&error);
  zip_source_t* source = api.source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = api.error_strerror(&error);
    api.error_fini(&error);
    return Error::excel_read("not a ZIP package (" + text + ")");
  }
  zip_t* archive = api.open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    api.source_free(source);
    std::string text = api.error_strerror(&error);
    api.error_fini(&error);
    return Error::excel_read("not a ZIP package (" + text + ")");
  }
  api.error_fini(&error);
  return ZipArchive(archive);
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), stop_(other.stop_) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) lz().discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    stop_ = other.stop_;
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) lz().discard(archive_);
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view name) const {
  const zip_int64_t count = lz().get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entry = lz().get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (entry != nullptr && ascii_iequal(entry, name)) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::uint64_t ZipArchive::entries() const {
  const zip_int64_t count = lz().get_num_entries(archive_, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Result<ZipMember> ZipArchive::open_member(std::uint64_t index) const {
  zip_stat_t stat;
  lz().stat_init(&stat);
  if (lz().stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) != 0) {
    return Error::excel_read("ZIP member " + std::to_string(index) + " cannot be read (" +
                             lz().strerror(archive_) + ")");
  }
  std::string name = (stat.valid & ZIP_STAT_NAME) ? stat.name : std::to_string(index);
  if (!(stat.valid & ZIP_STAT_SIZE)) {
    return Error::excel_read("ZIP member has no declared size").in_part(name);
  }
  zip_file_t* file = lz().fopen_index(archive_, index, 0);
  if (file == nullptr) {
    return Error::excel_read(std::string("ZIP member cannot be opened (") +
                             lz().strerror(archive_) + ")")
        .in_part(name);
  }
  constexpr zip_uint64_t NEEDED =
      ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  std::optional<ZipMember::Packed> packed;
  if ((stat.valid & NEEDED) == NEEDED && stat.comp_method == ZIP_CM_DEFLATE &&
      stat.encryption_method == ZIP_EM_NONE && stat.size > 0 &&
      stat.size <= MAX_WHOLE_MEMBER_BYTES && stat.comp_size <= MAX_WHOLE_MEMBER_BYTES) {
    packed = ZipMember::Packed{archive_, index, stat.comp_size, stat.crc};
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
