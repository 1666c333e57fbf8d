// ascii: the letter case of ASCII text, for names that ignore it: vCard keywords, encoding
// labels, package part names. Other letters keep their case.
#pragma once
#include <cstddef>
#include <string_view>

namespace lumaro::text {

constexpr char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
constexpr char ascii_upper_char(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

/// Equal when the bytes match with A-Z and a-z taken as the same letters.
constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  }
  return true;
}

}  // namespace lumaro::text
