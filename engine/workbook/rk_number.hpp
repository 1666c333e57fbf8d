// rk_number: the compact number of the binary workbook formats, the same in XLS and XLSB.
#pragma once
#include <bit>
#include <cstdint>

namespace lumaro::workbook {

/// An RK number: 30 bits of either a signed integer (bit 1 set) or the top of a double, then
/// divided by 100 when bit 0 is set.
inline double rk_number(std::uint32_t rk) {
  double value = 0;
  if ((rk & 0x02) != 0) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    value = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32);
  }
  return (rk & 0x01) != 0 ? value / 100 : value;
}

}  // namespace lumaro::workbook
