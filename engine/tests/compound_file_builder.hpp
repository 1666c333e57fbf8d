// Small compound files and BIFF8 streams built byte by byte, for the cases office software
// never writes (damaged tables, encryption, odd record splits).
#pragma once
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumaro::testing {

inline void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}
inline void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  put32(s, static_cast<std::uint32_t>(v >> 32));
}
inline void set32(std::string& s, std::size_t at, std::uint32_t v) {
  std::string b;
  put32(b, v);
  s.replace(at, 4, b);
}
inline std::uint32_t get32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::uint32_t FREE_SECTOR = 0xFFFFFFFF;

struct Stream {
  std::string name;
  std::string content;
};

/// Layout: [DIFAT sectors][FAT sectors][streams of 4096 bytes and more][mini stream]
/// [mini FAT][directory], every chain in consecutive sectors. `min_fat_sectors` pads the FAT
/// so that more than 109 FAT sectors need a DIFAT sector.
inline std::string build_compound_file(const std::vector<Stream>& streams, unsigned shift = 9,
                                       std::size_t min_fat_sectors = 0) {
  const std::size_t size = std::size_t{1} << shift;
  const std::size_t per_sector = size / 4;
  // Small streams go to the mini stream in 64-byte sectors.
  std::string mini;
  std::vector<std::uint32_t> mini_fat;
  std::vector<std::uint32_t> mini_start(streams.size(), END_OF_CHAIN);
  std::vector<std::string> blobs;
  std::vector<std::size_t> blob_of(streams.size(), SIZE_MAX);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const std::string& c = streams[i].content;
    if (c.empty()) continue;
    if (c.size() >= 4096) {
      blob_of[i] = blobs.size();
      blobs.push_back(c);
      continue;
    }
    const std::size_t count = (c.size() + 63) / 64;
    mini_start[i] = static_cast<std::uint32_t>(mini_fat.size());
    for (std::size_t k = 0; k < count; ++k) {
      mini_fat.push_back(k + 1 < count ? static_cast<std::uint32_t>(mini_fat.size() + 1)
                                       : END_OF_CHAIN);
    }
    std::string padded = c;
    padded.resize(count * 64, '\0');
    mini += padded;
  }
  const std::size_t mini_blob = blobs.size();
  blobs.push_back(mini);
  std::string mini_fat_bytes;
  for (const auto v : mini_fat) put32(mini_fat_bytes, v);
  const std::size_t mini_fat_blob = blobs.size();
  blobs.push_back(mini_fat_bytes);

  // Directory: the root, then one stream entry per stream, chained as right siblings.
  auto entry = [](std::u16string_view name, std::uint8_t type, std::uint32_t child,
                  std::uint32_t right, std::uint32_t start, std::uint64_t length) {
    std::string e;
    for (std::size_t i = 0; i < 32; ++i)
      put16(e, i < name.size() ? static_cast<std::uint16_t>(name[i]) : 0);
    put16(e, static_cast<std::uint16_t>((name.size() + 1) * 2));
    e.push_back(static_cast<char>(type));
    e.push_back(1);  // black
    put32(e, FREE_SECTOR);
    put32(e, right);
    put32(e, child);
    e.append(16 + 4 + 16, '\0');  // class id, state bits, times
    put32(e, start);
    put64(e, length);
    return e;
  };
  std::vector<std::size_t> blob_sectors;
  auto sectors_of = [&](const std::string& b) { return (b.size() + size - 1) / size; };
  // Directory size depends on the entry count only.
  const std::size_t dir_bytes = (streams.size() + 1) * 128;
  const std::size_t dir_sectors = (dir_bytes + size - 1) / size;
  std::size_t data_sectors = dir_sectors;
  for (const auto& b : blobs) data_sectors += sectors_of(b);
  std::size_t fat = 1, difat = 0;
  for (;;) {
    const std::size_t need_fat = (difat + fat + data_sectors + per_sector - 1) / per_sector;
    const std::size_t want_fat = std::max(need_fat, min_fat_sectors);
    const std::size_t want_difat =
        want_fat > 109 ? (want_fat - 109 + per_sector - 2) / (per_sector - 1) : 0;
    if (want_fat == fat && want_difat == difat) break;
    fat = want_fat;
    difat = want_difat;
  }
  std::vector<std::uint32_t> table(fat * per_sector, FREE_SECTOR);
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < difat; ++i) table[next++] = 0xFFFFFFFC;
  for (std::size_t i = 0; i < fat; ++i) table[next++] = 0xFFFFFFFD;
  auto chain = [&](std::size_t count) {
    const std::uint32_t start = count == 0 ? END_OF_CHAIN : next;
    for (std::size_t k = 0; k < count; ++k, ++next)
      table[next] = k + 1 < count ? next + 1 : END_OF_CHAIN;
    return start;
  };
  std::vector<std::uint32_t> blob_start;
  for (const auto& b : blobs) blob_start.push_back(chain(sectors_of(b)));
  const std::uint32_t dir_start = chain(dir_sectors);

  std::string dir = entry(u"Root Entry", 5, streams.empty() ? FREE_SECTOR : 1, FREE_SECTOR,
                          mini.empty() ? END_OF_CHAIN : blob_start[mini_blob], mini.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const std::u16string name(streams[i].name.begin(), streams[i].name.end());
    const std::uint32_t start = blob_of[i] != SIZE_MAX ? blob_start[blob_of[i]] : mini_start[i];
    dir += entry(name, 2, FREE_SECTOR,
                 i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : FREE_SECTOR, start,
                 streams[i].content.size());
  }

  std::string header;
  header += std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  header.append(16, '\0');
  put16(header, 0x3E);
  put16(header, shift == 9 ? 3 : 4);
  put16(header, 0xFFFE);
  put16(header, static_cast<std::uint16_t>(shift));
  put16(header, 6);
  header.append(6, '\0');
  put32(header, shift == 9 ? 0 : static_cast<std::uint32_t>(dir_sectors));
  put32(header, static_cast<std::uint32_t>(fat));
  put32(header, dir_start);
  put32(header, 0);
  put32(header, 4096);
  put32(header, mini_fat.empty() ? END_OF_CHAIN : blob_start[mini_fat_blob]);
  put32(header, static_cast<std::uint32_t>(sectors_of(mini_fat_bytes)));
  put32(header, difat > 0 ? 0 : END_OF_CHAIN);
  put32(header, static_cast<std::uint32_t>(difat));
  for (std::size_t i = 0; i < 109; ++i)
    put32(header, i < fat ? static_cast<std::uint32_t>(difat + i) : FREE_SECTOR);
  header.resize(size, '\0');

  std::string out = header;
  // DIFAT sectors: the FAT sector ids after the first 109, then the next DIFAT sector.
  std::size_t listed = 109;
  for (std::size_t d = 0; d < difat; ++d) {
    std::string s;
    for (std::size_t i = 0; i + 1 < per_sector; ++i, ++listed) {
      put32(s, listed < fat ? static_cast<std::uint32_t>(difat + listed) : FREE_SECTOR);
    }
    put32(s, d + 1 < difat ? static_cast<std::uint32_t>(d + 1) : END_OF_CHAIN);
    out += s;
  }
  for (const auto v : table) put32(out, v);
  for (const auto& b : blobs) {
    std::string padded = b;
    padded.resize(sectors_of(b) * size, '\0');
    out += padded;
  }
  dir.resize(dir_sectors * size, '\0');
  out += dir;
  return out;
}

/// Offset of sector `id` in a file with 2^shift-byte sectors.
inline std::size_t sector_offset(std::uint32_t id, unsigned shift = 9) {
  return (std::size_t{id} + 1) << shift;
}

// ---- BIFF8 ----

inline std::string record(std::uint16_t type, std::string_view data) {
  std::string r;
  put16(r, type);
  put16(r, static_cast<std::uint16_t>(data.size()));
  r += data;
  return r;
}

/// Row, column and format index: the head of every cell record.
inline std::string cell_head(std::uint16_t row, std::uint16_t col) {
  std::string s;
  put16(s, row);
  put16(s, col);
  put16(s, 0x0F);
  return s;
}

/// XLUnicodeString of Latin-1 text (2-byte count, flags 0).
inline std::string latin1_string(std::string_view text) {
  std::string s;
  put16(s, static_cast<std::uint16_t>(text.size()));
  s.push_back('\0');
  s += text;
  return s;
}

inline std::string bof(std::uint16_t type) {
  std::string d;
  put16(d, 0x0600);
  put16(d, type);
  d.append(12, '\0');
  return record(0x0809, d);
}

struct BiffSheet {
  std::string name;
  std::string records;  // cell records between the sheet's BOF and EOF
  std::uint8_t state = 0;
  std::u16string wide_name = {};  // when set, the name is written in UTF-16 instead
};

/// A workbook stream: globals (BOF, `globals`, one BOUNDSHEET per sheet, EOF), then sheets.
inline std::string biff_workbook(const std::vector<BiffSheet>& sheets,
                                 std::string_view globals = {}) {
  std::string head = bof(0x0005);
  head += globals;
  std::vector<std::size_t> offset_at;
  for (const auto& s : sheets) {
    std::string d;
    put32(d, 0);
    d.push_back(static_cast<char>(s.state));
    d.push_back(0);
    if (s.wide_name.empty()) {
      d.push_back(static_cast<char>(s.name.size()));
      d.push_back(0);
      d += s.name;
    } else {
      d.push_back(static_cast<char>(s.wide_name.size()));
      d.push_back(1);
      for (const char16_t c : s.wide_name) put16(d, static_cast<std::uint16_t>(c));
    }
    offset_at.push_back(head.size() + 4);
    head += record(0x0085, d);
  }
  head += record(0x000A, "");
  std::string out = head;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    set32(out, offset_at[i], static_cast<std::uint32_t>(out.size()));
    out += bof(0x0010) + sheets[i].records + record(0x000A, "");
  }
  return out;
}

/// An XLS file: the stream in a compound file, as "Workbook".
inline std::string xls_file(const std::string& workbook_stream) {
  return build_compound_file({{"Workbook", workbook_stream}});
}

}  // namespace lumaro::testing
