// csv_input: CSV bytes in any of the usual encodings to rows of clean cells.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>
#include "engine/error.hpp"
#include "engine/rows.hpp"

namespace lumaro {

/// ',' ';' or '\t', whichever occurs most in `line` (quotes not considered); ties go to
/// ',' then ';', and a line with none of them gives ','.
char detect_delimiter(std::string_view line);

/// Rows of cells cleaned to at most 5000 characters, blank rows dropped, the first line
/// returned like any other (no header handling). The first line's delimiter splits the
/// whole file, unless it leaves most of the next 100 lines a single cell while another
/// splits each of them into at least as many cells as the first line has up to its last
/// non-blank one and no more than it has in all; that other one then splits every line
/// after the first. More than 10001 kept rows fail with
/// TooManyRows(10000); otherwise a kept row of more than 256 cells fails with InvalidInput
/// "too many columns (maximum 256)", the error a table of that width gets anyway.
Result<std::vector<Row>> read_csv(std::string_view bytes);
/// read_csv on text already decoded to UTF-8. A text of 256 KiB or more is read on several
/// threads, one for each 128 KiB and never more than usable_cores(), in up to four pieces for
/// each; the result is the same as on one.
Result<std::vector<Row>> read_csv_text(std::string text);
/// read_csv_text cut just after line feeds into at most `threads` pieces, whatever the text's
/// size, read at once on up to as many threads as there are pieces and cores; the result is
/// the same for any count.
Result<std::vector<Row>> read_csv_text(std::string text, std::size_t threads);

}  // namespace lumaro
