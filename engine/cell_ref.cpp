/*
 * Turns zero-based indexes into spreadsheet names, building the letters last first in a buffer and
 * appending them reversed.
 */
#include "engine/cell_ref.hpp"

namespace lumaro {

void append_column_letters(std::string& out, std::uint64_t col) {
  char letters[16];  // the largest index has 14
  std::size_t length = 0;
  std::uint64_t n = col;
  for (;;) {
    letters[length++] = static_cast<char>('A' + n % 26);
    if (n < 26) break;
    // No letter stands for zero, hence the minus one: 26 gives "A", then 26 / 26 - 1 = 0, "A"
    // again.
    n = n / 26 - 1;
  }
  while (length > 0) out += letters[--length];
}

std::string column_letters(std::uint64_t col) {
  std::string out;
  append_column_letters(out, col);
  return out;
}

std::string cell_ref(std::uint64_t row, std::uint64_t col) {
  std::string out = column_letters(col);
  out += std::to_string(row + 1);
  return out;
}

}  // namespace lumaro
