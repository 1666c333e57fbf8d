#include "engine/workbook/zip_reader.hpp"

#include <zip.h>

#include <utility>

#include "engine/text/ascii.hpp"

namespace lumaro::workbook {
namespace {

using text::ascii_iequal;

constexpr std::size_t CHUNK_BYTES = 64 * 1024;

}  // namespace

ZipMember::ZipMember(zip_file* file, std::string name, std::uint64_t declared_size,
                     const std::atomic<bool>* stop)
    : file_(file),
      stop_(stop),
      name_(std::move(name)),
      declared_size_(declared_size),
      buffer_(CHUNK_BYTES) {}

ZipMember::ZipMember(ZipMember&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      stop_(other.stop_),
      name_(std::move(other.name_)),
      declared_size_(other.declared_size_),
      delivered_(other.delivered_),
      ended_(other.ended_),
      buffer_(std::move(other.buffer_)) {}

ZipMember& ZipMember::operator=(ZipMember&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) zip_fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    stop_ = other.stop_;
    name_ = std::move(other.name_);
    declared_size_ = other.declared_size_;
    delivered_ = other.delivered_;
    ended_ = other.ended_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

ZipMember::~ZipMember() {
  if (file_ != nullptr) zip_fclose(file_);
}

Result<std::string_view> ZipMember::next() {
  if (ended_) return std::string_view{};
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
    ended_ = true;
    return Error::excel_read("reading stopped").in_part(name_);
  }
  // One byte more than allowed is asked for, so a member that inflates past its header (a
  // classic bomb declares a few bytes) or past the cap is caught on the chunk that crosses.
  const std::uint64_t limit = declared_size_ < MAX_MEMBER_BYTES ? declared_size_ : MAX_MEMBER_BYTES;
  const std::uint64_t room = limit - delivered_ + 1;
  const std::uint64_t want = room < buffer_.size() ? room : buffer_.size();
  const zip_int64_t got = zip_fread(file_, buffer_.data(), want);
  if (got < 0) {
    return Error::excel_read(std::string("corrupt ZIP member (") +
                             zip_error_strerror(zip_file_get_error(file_)) + ")")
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

Result<ZipArchive> ZipArchive::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Error::excel_read("not a ZIP package (" + text + ")");
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Error::excel_read("not a ZIP package (" + text + ")");
  }
  zip_error_fini(&error);
  return ZipArchive(archive);
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), stop_(other.stop_) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    stop_ = other.stop_;
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view name) const {
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entry = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (entry != nullptr && ascii_iequal(entry, name)) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::uint64_t ZipArchive::entries() const {
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Result<ZipMember> ZipArchive::open_member(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) != 0) {
    return Error::excel_read("ZIP member " + std::to_string(index) + " cannot be read (" +
                             zip_strerror(archive_) + ")");
  }
  std::string name = (stat.valid & ZIP_STAT_NAME) ? stat.name : std::to_string(index);
  if (!(stat.valid & ZIP_STAT_SIZE)) {
    return Error::excel_read("ZIP member has no declared size").in_part(name);
  }
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) {
    return Error::excel_read(std::string("ZIP member cannot be opened (") + zip_strerror(archive_) +
                             ")")
        .in_part(name);
  }
  return ZipMember(file, std::move(name), stat.size, stop_);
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
