// sections: a workbook package written as text, for fuzzing past the ZIP layer. Each member
// starts with a line "@@ <name>"; the members go into a ZIP without compression and with
// correct checksums, so that mutations reach the XML and the records instead of stopping at
// a CRC or in the deflate data.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumaro::fuzz {

inline void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

/// The "@@ name" members of `text` as one stored ZIP archive.
inline std::string zip_from_sections(std::string_view text) {
  std::vector<std::pair<std::string_view, std::string_view>> members;
  std::size_t at = 0;
  while (at < text.size() && text.substr(at).starts_with("@@ ")) {
    const std::size_t name_end = text.find('\n', at);
    if (name_end == std::string_view::npos) break;
    const std::string_view name = text.substr(at + 3, name_end - at - 3);
    const std::size_t next = text.find("\n@@ ", name_end);
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    members.emplace_back(name, text.substr(name_end + 1, end - name_end - 1));
    at = next == std::string_view::npos ? text.size() : next + 1;
  }
  std::string out, central;
  for (const auto& [name, data] : members) {
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    const std::size_t offset = out.size();
    for (const bool is_central : {false, true}) {
      std::string& s = is_central ? central : out;
      put_le(s, is_central ? 0x02014b50 : 0x04034b50, 4);
      if (is_central) put_le(s, 20, 2);
      put_le(s, 20, 2);  // version needed
      put_le(s, 0, 2);   // flags
      put_le(s, 0, 2);   // stored
      put_le(s, 0, 4);   // time and date
      put_le(s, crc, 4);
      put_le(s, data.size(), 4);
      put_le(s, data.size(), 4);
      put_le(s, name.size(), 2);
      put_le(s, 0, 2);
      if (is_central)
        put_le(s, 0, 6), put_le(s, 0, 4), put_le(s, offset, 4);  // comment, disk, attributes
      s += name;
      if (!is_central) s += data;
    }
  }
  const std::size_t central_at = out.size();
  out += central;
  put_le(out, 0x06054b50, 4);
  put_le(out, 0, 4);
  put_le(out, members.size(), 2);
  put_le(out, members.size(), 2);
  put_le(out, central.size(), 4);
  put_le(out, central_at, 4);
  put_le(out, 0, 2);
  return out;
}

}  // namespace lumaro::fuzz
