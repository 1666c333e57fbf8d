#include "engine/workbook/zip_writer.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

namespace lumaro::workbook {
namespace {

// Level 1: on a 10,000-contact export libdeflate deflates twice as fast as zlib's level 1, and
// 14 % smaller; its level 6 takes five times as long for 13 % less.
constexpr int DEFLATE_LEVEL = 1;
// Below this a member compresses faster than a thread starts.
constexpr std::size_t OWN_THREAD_BYTES = 64 * 1024;

constexpr std::uint16_t VERSION_NEEDED = 20;       // 2.0: deflate
constexpr std::uint16_t VERSION_MADE_BY = 0x033F;  // Unix, 6.3
constexpr std::uint16_t FLAG_FAST = 0x0004;        // deflated with a fast setting
constexpr std::uint16_t METHOD_DEFLATE = 8;
// 1980-01-01 00:00, the first DOS date: equal workbooks are byte-identical.
constexpr std::uint16_t DOS_TIME = 0;
constexpr std::uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;
constexpr std::uint32_t UNIX_FILE_0666 = 0100666u << 16;
constexpr std::uint64_t ZIP32_MAX = std::numeric_limits<std::uint32_t>::max();

Error write_error(std::string description) { return Error::excel_write(std::move(description)); }

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

}  // namespace

struct ZipWriter::Member {
  std::string name;
  std::string content;
  std::unique_ptr<char[]> compressed;
  std::size_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  bool failed = false;
  std::thread worker;

  void compress() {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(DEFLATE_LEVEL);
    if (compressor == nullptr) {
      failed = true;
      return;
    }
    // The XML of a workbook deflates to a fraction of its size, so the output goes to a
    // buffer of a quarter of it first, and to one of the bound only where that is too small.
    // Neither buffer is cleared beforehand: its pages are touched only as far as written.
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor, content.size());
    std::size_t room = std::min(bound, content.size() / 4 + 4096);
    std::unique_ptr<char[]> buffer(new char[room]);
    std::size_t written =
        libdeflate_deflate_compress(compressor, content.data(), content.size(), buffer.get(), room);
    if (written == 0 && room < bound) {
      room = bound;
      buffer.reset(new char[room]);
      written = libdeflate_deflate_compress(compressor, content.data(), content.size(),
                                            buffer.get(), room);
    }
    libdeflate_free_compressor(compressor);
    failed = written == 0;
    // Kept where it was written: the room beyond it was never touched, so it costs nothing.
    compressed = std::move(buffer);
    compressed_size = written;
    crc = static_cast<std::uint32_t>(libdeflate_crc32(0, content.data(), content.size()));
    std::string().swap(content);  // only the compressed bytes are needed from here
  }
};

ZipWriter::ZipWriter(std::size_t threads) : threads_(threads < 1 ? 1 : threads) {}

ZipWriter::~ZipWriter() {
  for (auto& member : members_)
    if (member->worker.joinable()) member->worker.join();
}

Result<void> ZipWriter::add(std::string name, std::string content) {
  if (!failure_.empty()) return write_error(failure_);
  if (name.empty() || name.size() > 0xFFFF) return write_error("invalid member name");
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return write_error("invalid member name");
  if (content.size() > ZIP32_MAX) return write_error("member too large: " + name);
  auto member = std::make_unique<Member>();
  member->name = std::move(name);
  member->size = static_cast<std::uint32_t>(content.size());
  member->content = std::move(content);
  std::size_t running = 0;
  for (const auto& m : members_) running += m->worker.joinable() ? 1 : 0;
  Member* raw = member.get();
  if (raw->content.size() >= OWN_THREAD_BYTES && running + 1 < threads_) {
    try {
      raw->worker = std::thread([raw] { raw->compress(); });
    } catch (const std::system_error&) {
      raw->compress();  // no thread to be had: the work is done here instead
    }
  } else {
    raw->compress();
  }
  members_.push_back(std::move(member));
  return {};
}

Result<std::string> ZipWriter::finish() {
  if (!failure_.empty()) return write_error(failure_);
  std::size_t total = 22;
  for (auto& member : members_) {
    if (member->worker.joinable()) member->worker.join();
    if (member->failed) return write_error("cannot compress " + member->name);
    total += 30 + 46 + 2 * member->name.size() + member->compressed_size;
  }
  if (total > ZIP32_MAX || members_.size() > 0xFFFF) return write_error("package too large");

  std::string out;
  out.reserve(total);
  std::vector<std::uint32_t> offsets;
  offsets.reserve(members_.size());
  const auto header = [&out](const Member& member) {
    put16(out, VERSION_NEEDED);
    put16(out, FLAG_FAST);
    put16(out, METHOD_DEFLATE);
    put16(out, DOS_TIME);
    put16(out, DOS_DATE);
    put32(out, member.crc);
    put32(out, static_cast<std::uint32_t>(member.compressed_size));
    put32(out, member.size);
    put16(out, static_cast<std::uint16_t>(member.name.size()));
    put16(out, 0);  // no extra field
  };
  for (const auto& member : members_) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    put32(out, 0x04034b50);
    header(*member);
    out += member->name;
    out.append(member->compressed.get(), member->compressed_size);
  }
  const auto directory = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < members_.size(); ++i) {
    put32(out, 0x02014b50);
    put16(out, VERSION_MADE_BY);
    header(*members_[i]);
    put16(out, 0);  // no comment
    put16(out, 0);  // disk 0
    put16(out, 0);  // internal attributes
    put32(out, UNIX_FILE_0666);
    put32(out, offsets[i]);
    out += members_[i]->name;
  }
  const auto directory_size = static_cast<std::uint32_t>(out.size() - directory);
  const auto count = static_cast<std::uint16_t>(members_.size());
  put32(out, 0x06054b50);
  put16(out, 0);  // this disk
  put16(out, 0);  // the directory's disk
  put16(out, count);
  put16(out, count);
  put32(out, directory_size);
  put32(out, directory);
  put16(out, 0);  // no comment
  return out;
}

}  // namespace lumaro::workbook
