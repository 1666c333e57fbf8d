/*
 * Opens a Compound File Binary container held in memory and copies named streams out of it.
 * CompoundFile::open runs the read steps in turn: the header gives the sector geometry, the DIFAT
 * locates the FAT, and the FAT lets read_chain assemble the directory, the mini FAT and the mini
 * stream. Afterwards find looks a name up among the directory entries, and read_stream follows a
 * FAT chain or a mini FAT chain, depending on the stream's size. Sector ids and offsets are
 * checked before bytes are read, so damage comes back as an error.
 */
#include "engine/workbook/cfb.hpp"

#include <algorithm>
#include <cstring>

namespace lumaro::workbook {
namespace {

constexpr std::uint32_t MAX_REGULAR_SECTOR = 0xFFFFFFFA;
constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::uint32_t FREE_SECTOR = 0xFFFFFFFF;
constexpr std::size_t HEADER_DIFAT_ENTRIES = 109;
constexpr std::size_t DIRECTORY_ENTRY_SIZE = 128;
constexpr std::uint32_t MINI_SECTOR_SIZE = 64;
constexpr std::uint8_t TYPE_STREAM = 2;
constexpr std::uint8_t TYPE_ROOT = 5;
constexpr unsigned char SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Little-endian: bytes 34 12 give 0x1234. The casts to unsigned char keep a byte of 0x80 or more
// from being sign-extended over the other half. There is no bounds check here, so the caller must
// know that s reaches far enough.
std::uint16_t u16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}

// The high half is widened before the shift; left as a uint16_t it would be promoted to int, and a
// value of 0x8000 or more would reach the sign bit.
std::uint32_t u32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(u16(s, at)) | static_cast<std::uint32_t>(u16(s, at + 2)) << 16;
}

std::uint64_t u64(std::string_view s, std::size_t at) {
  return static_cast<std::uint64_t>(u32(s, at)) | static_cast<std::uint64_t>(u32(s, at + 4)) << 32;
}

Error damaged(const std::string& what) { return Error::excel_read("compound file: " + what); }

// Compares UTF-16 units with bytes one for one. Just a to z are folded, by subtracting 32 ('a' 97
// becomes 'A' 65); other characters must match exactly.
bool same_name(const std::u16string& stored, std::string_view wanted) {
  if (stored.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    char16_t a = stored[i];
    auto b = static_cast<char16_t>(static_cast<unsigned char>(wanted[i]));
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace

// Each step needs members set by earlier ones: sector_shift_ and sector_count_, then fat_, without
// which read_chain can follow nothing, then entries_, whose first entry locates the mini stream.
Result<CompoundFile> CompoundFile::open(std::string_view bytes) {
  CompoundFile file;
  file.bytes_ = bytes;
  auto header = file.read_header();
  if (!header) return header.error();
  auto difat = file.read_difat(header->fat_sectors);
  if (!difat) return difat.error();
  if (auto fat = file.read_fat(*difat); !fat) return fat.error();
  if (auto directory = file.read_directory(header->major); !directory) return directory.error();
  if (auto mini = file.read_mini_stream(); !mini) return mini.error();
  return file;
}

Result<CompoundFile::Header> CompoundFile::read_header() {
  const std::string_view bytes = bytes_;
  if (bytes.size() < 512 || std::memcmp(bytes.data(), SIGNATURE, sizeof SIGNATURE) != 0) {
    return damaged("not a compound file");
  }
  Header header;
  header.major = u16(bytes, 0x1A);
  sector_shift_ = u16(bytes, 0x1E);
  if (u16(bytes, 0x1C) != 0xFFFE ||
      !((header.major == 3 && sector_shift_ == 9) || (header.major == 4 && sector_shift_ == 12))) {
    return damaged("unsupported version or sector size");
  }
  // A shift of 6 means 64 bytes, the size that MINI_SECTOR_SIZE fixes for read_mini_chain.
  if (u16(bytes, 0x20) != 6) return damaged("unsupported mini sector size");
  const std::size_t sector_size = std::size_t{1} << sector_shift_;
  // The 512 bytes tested above do not cover a version 4 header sector of 4096, and the subtraction
  // below would wrap for a shorter file.
  if (bytes.size() < sector_size) return damaged("the file is truncated");
  // The header takes the first sector; a last sector cut short still counts, and reading
  // past the end of the file is caught where a stream is assembled.
  const std::size_t sectors = (bytes.size() - sector_size + sector_size - 1) / sector_size;
  // Keeps valid ids apart from END_OF_CHAIN and FREE_SECTOR, which lie above this limit, so a
  // check against sector_count_ refuses those markers too.
  if (sectors > MAX_REGULAR_SECTOR) return damaged("the file is too large");
  // A file of 1636 bytes with 512-byte sectors gives (1636 - 512 + 511) / 512 = 3: two whole
  // sectors and one of 100 bytes.
  sector_count_ = static_cast<std::uint32_t>(sectors);
  mini_cutoff_ = u32(bytes, 0x38);

  header.fat_sectors = u32(bytes, 0x2C);
  if (header.fat_sectors > sector_count_) return damaged("more FAT sectors than the file holds");
  return header;
}

// The DIFAT: 109 entries in the header, then a chain of DIFAT sectors, each ending in the id
// of the next.
Result<std::vector<std::uint32_t>> CompoundFile::read_difat(std::uint32_t fat_sectors) const {
  const std::string_view bytes = bytes_;
  const std::size_t sector_size = std::size_t{1} << sector_shift_;
  const std::size_t per_sector = sector_size / 4;
  std::vector<std::uint32_t> difat;
  difat.reserve(fat_sectors);
  // These ids end at byte 76 + 4 * 109 = 512, just inside what read_header has checked.
  for (std::size_t i = 0; i < HEADER_DIFAT_ENTRIES && difat.size() < fat_sectors; ++i) {
    difat.push_back(u32(bytes, 0x4C + 4 * i));
  }
  std::uint32_t next = u32(bytes, 0x44);
  std::uint32_t steps = 0;
  // With 512-byte sectors and 300 FAT sectors, the header gives 109 ids, the first DIFAT sector
  // 127 and the second the remaining 64.
  while (difat.size() < fat_sectors) {
    if (next >= sector_count_) return damaged("DIFAT sector id out of range");
    if (++steps > sector_count_) return damaged("the DIFAT chain loops");
    // Sector 0 starts after the header sector, hence the + 1: with a shift of 9, sector 2 is at
    // byte 1536.
    const std::size_t at = (std::size_t{next} + 1) << sector_shift_;
    if (at + sector_size > bytes.size()) return damaged("the file is truncated in the DIFAT");
    for (std::size_t i = 0; i + 1 < per_sector && difat.size() < fat_sectors; ++i) {
      difat.push_back(u32(bytes, at + 4 * i));
    }
    next = u32(bytes, at + sector_size - 4);
  }
  return difat;
}

Result<void> CompoundFile::read_fat(const std::vector<std::uint32_t>& difat) {
  const std::size_t sector_size = std::size_t{1} << sector_shift_;
  const std::size_t per_sector = sector_size / 4;
  fat_.reserve(difat.size() * per_sector);
  // The order of the DIFAT must be kept: the sectors are joined into one table in which fat_[id]
  // is the sector that follows id.
  for (const std::uint32_t sector : difat) {
    if (sector >= sector_count_) return damaged("FAT sector id out of range");
    const std::size_t at = (std::size_t{sector} + 1) << sector_shift_;
    if (at + sector_size > bytes_.size()) return damaged("the file is truncated in the FAT");
    for (std::size_t i = 0; i < per_sector; ++i) fat_.push_back(u32(bytes_, at + 4 * i));
  }
  return {};
}

Result<void> CompoundFile::read_directory(std::uint16_t major) {
  // The directory's own size is not recorded in version 3: read its chain whole.
  auto directory = read_chain(u32(bytes_, 0x30), UINT64_MAX);
  if (!directory) return directory.error();
  const std::string& dir = *directory;
  for (std::size_t at = 0; at + DIRECTORY_ENTRY_SIZE <= dir.size(); at += DIRECTORY_ENTRY_SIZE) {
    Entry entry;
    entry.type = static_cast<std::uint8_t>(dir[at + 0x42]);
    const std::size_t name_bytes = u16(dir, at + 0x40);
    // The stored length includes the terminating null, which i + 2 drops: 18 bytes give the 8
    // units of "Workbook". The cap of 62 keeps a bad length inside the 64-byte name field.
    for (std::size_t i = 0; i + 2 < name_bytes && i < 62; i += 2) {
      entry.name.push_back(static_cast<char16_t>(u16(dir, at + i)));
    }
    entry.start = u32(dir, at + 0x74);
    entry.size = u64(dir, at + 0x78);
    if (major == 3) entry.size &= 0xFFFFFFFF;  // version 3 leaves the high half undefined
    entries_.push_back(std::move(entry));
  }
  // read_mini_stream takes entries_[0] as the root without asking again.
  if (entries_.empty() || entries_[0].type != TYPE_ROOT) {
    return damaged("the directory has no root entry");
  }
  return {};
}

// The mini FAT, and the mini stream that the root entry holds.
Result<void> CompoundFile::read_mini_stream() {
  const std::size_t sector_size = std::size_t{1} << sector_shift_;
  const std::uint32_t mini_fat_sectors = u32(bytes_, 0x40);
  if (mini_fat_sectors > sector_count_) return damaged("more mini FAT sectors than the file holds");
  if (mini_fat_sectors > 0) {
    auto mini_fat = read_chain(u32(bytes_, 0x3C), std::uint64_t{mini_fat_sectors} * sector_size);
    if (!mini_fat) return mini_fat.error();
    mini_fat_.reserve(mini_fat->size() / 4);
    for (std::size_t at = 0; at + 4 <= mini_fat->size(); at += 4)
      mini_fat_.push_back(u32(*mini_fat, at));
  }
  const Entry& root = entries_[0];
  if (root.size > 0) {
    auto mini = read_chain(root.start, root.size);
    if (!mini) return mini.error();
    mini_stream_ = std::move(*mini);
  }
  return {};
}

// Follows a FAT chain, collecting at most `size` bytes (the whole chain for UINT64_MAX).
Result<std::string> CompoundFile::read_chain(std::uint32_t start, std::uint64_t size) const {
  const std::size_t sector_size = std::size_t{1} << sector_shift_;
  if (size != UINT64_MAX && size > bytes_.size())
    return damaged("a stream is larger than the file");
  std::string out;
  if (size != UINT64_MAX) out.reserve(static_cast<std::size_t>(size));
  // A sector may appear once in a chain, which bounds the walk even when no size is given.
  std::vector<bool> seen(sector_count_);
  std::uint32_t sector = start;
  while (sector != END_OF_CHAIN && out.size() < size) {
    if (sector >= sector_count_ || sector >= fat_.size()) return damaged("sector id out of range");
    if (seen[sector]) return damaged("a sector chain loops");
    seen[sector] = true;
    const std::size_t at = (std::size_t{sector} + 1) << sector_shift_;
    // The last sector may be taken in part: 1000 bytes over 512-byte sectors are 512 + 488. A
    // sized stream can thus end in a sector the file cuts short.
    std::size_t take = sector_size;
    if (size != UINT64_MAX && size - out.size() < take)
      take = static_cast<std::size_t>(size - out.size());
    if (at + take > bytes_.size()) return damaged("the file is truncated");
    out.append(bytes_.substr(at, take));
    sector = fat_[sector];
  }
  if (size != UINT64_MAX && out.size() < size)
    return damaged("a stream's chain ends before its size");
  return out;
}

Result<std::string> CompoundFile::read_mini_chain(std::uint32_t start, std::uint64_t size) const {
  if (size > mini_stream_.size()) return damaged("a stream is larger than the mini stream");
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  std::vector<bool> seen(mini_fat_.size());
  std::uint32_t sector = start;
  // Size alone ends this loop; a chain that stops early leads to an id outside the mini FAT and
  // fails there.
  while (out.size() < size) {
    if (sector >= mini_fat_.size()) return damaged("mini sector id out of range");
    if (seen[sector]) return damaged("a mini sector chain loops");
    seen[sector] = true;
    const std::size_t at = std::size_t{sector} * MINI_SECTOR_SIZE;
    const std::size_t take =
        std::min<std::size_t>(MINI_SECTOR_SIZE, static_cast<std::size_t>(size - out.size()));
    // The mini FAT can describe more mini sectors than mini_stream_ holds, so the offset needs a
    // check of its own.
    if (at + take > mini_stream_.size()) return damaged("mini sector id out of range");
    out.append(mini_stream_, at, take);
    sector = mini_fat_[sector];
  }
  return out;
}

const CompoundFile::Entry* CompoundFile::find(std::string_view name) const {
  for (const Entry& entry : entries_) {
    if (entry.type == TYPE_STREAM && same_name(entry.name, name)) return &entry;
  }
  return nullptr;
}

bool CompoundFile::has_stream(std::string_view name) const { return find(name) != nullptr; }

Result<std::string> CompoundFile::read_stream(std::string_view name) const {
  const Entry* entry = find(name);
  if (entry == nullptr) return damaged("no stream named " + std::string(name));
  // An empty stream needs no chain, so its start is not looked at.
  if (entry->size == 0) return std::string();
  if (entry->start == FREE_SECTOR)
    return damaged("stream " + std::string(name) + " has no sectors");
  // With a cutoff of 4096, a stream of 4095 bytes is read from the mini stream and one of 4096
  // from regular sectors.
  if (entry->size < mini_cutoff_) return read_mini_chain(entry->start, entry->size);
  return read_chain(entry->start, entry->size);
}

}  // namespace lumaro::workbook
