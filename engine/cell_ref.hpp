// cell_ref: a spreadsheet column's letters and a cell's A1 name, from zero-based indexes.
#pragma once
#include <cstdint>
#include <string>

namespace lumaro {

/// Appends the letters of column `col`: 0 gives "A", 25 "Z", 26 "AA", 16383 "XFD".
void append_column_letters(std::string& out, std::uint64_t col);
std::string column_letters(std::uint64_t col);
/// The A1 name of a cell: row 0, column 0 gives "A1".
std::string cell_ref(std::uint64_t row, std::uint64_t col);

}  // namespace lumaro
