// xml_names: the short names of XML parts compared and split, for the XML readers.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace lumaro::workbook {

/// Byte equality of two names, as `==` gives it, but inline: names are mostly a few bytes,
/// for which a call to memcmp costs more than the comparison. Words that may overlap are
/// compared whole.
inline bool same_name(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) {
      if (x[i] != y[i]) return false;
    }
    return true;
  }
  auto load4 = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  auto load8 = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  if (n < 8) return load4(x) == load4(y) && load4(x + n - 4) == load4(y + n - 4);
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    if (load8(x + i) != load8(y + i)) return false;
  }
  return load8(x + n - 8) == load8(y + n - 8);
}

/// Where the first ':' of a name is, or its size when it has none: eight bytes at a time
/// where the name is that long, so a prefix costs a few instructions instead of a loop.
inline std::size_t first_colon(std::string_view name) {
  constexpr std::uint64_t ONES = 0x0101010101010101u, HIGHS = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + i, 8);
    const std::uint64_t x = word ^ (ONES * ':');
    // The lowest flagged byte is the first zero byte of x, exactly.
    const std::uint64_t zero = (x - ONES) & ~x & HIGHS;
    if (zero != 0) return i + static_cast<std::size_t>(std::countr_zero(zero)) / 8;
  }
  while (i < name.size() && name[i] != ':') ++i;
  return i;
}

}  // namespace lumaro::workbook
