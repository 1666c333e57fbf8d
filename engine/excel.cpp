// excel, reading part: a workbook's sheet list and one sheet's cells as cleaned text.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "engine/excel.hpp"
#include "engine/text/unicode.hpp"
#include "engine/workbook/zip_reader.hpp"

namespace lumaro {
namespace {

// The shortest round-trip digits of `value` written out positionally, never with an exponent.
std::string positional(double value) {
  char buf[64];
  const auto done = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(done.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  const int exponent = std::stoi(std::string(sci.substr(e + 1)));
  std::string out;
  if (mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  const auto count = static_cast<long>(digits.size());
  const long point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

// The cleaned text of a view into `owner`: the owner itself when the view is all of it and
// already clean, as most cells are.
std::string clean_cell(std::string& owner, std::string_view view) {
  if (view.size() == owner.size())
    return sanitize_owned_text(std::move(owner), MAX_LONG_TEXT_CHARS);
  return sanitize_text(view, MAX_LONG_TEXT_CHARS);
}

}  // namespace

std::string cell_to_string(const workbook::CellValue& cell) {
  using workbook::CellKind;
  switch (cell.kind) {
    case CellKind::Integer:
      return std::to_string(cell.integer);
    case CellKind::Number: {
      const double x = cell.number;
      // No file can mean a number by NaN or an infinity; they read like an error value.
      if (!std::isfinite(x)) return {};
      if (std::fabs(x) < 1e15 && x == std::trunc(x))
        return std::to_string(static_cast<std::int64_t>(x));
      return positional(x);
    }
    case CellKind::Text:
      return cell.text;
    case CellKind::Boolean:
      return cell.boolean ? "TRUE" : "FALSE";
    case CellKind::Error:
    case CellKind::Empty:
      return {};
  }
  return {};
}

Result<SheetData> read_sheet(std::string_view bytes, std::size_t sheet) {
  using namespace workbook;
  using Opener = Result<std::unique_ptr<Workbook>> (*)(std::string_view);
  const std::pair<std::string_view, Opener> openers[] = {
      {"XLS", open_xls}, {"XLSX", open_xlsx}, {"XLSB", open_xlsb}, {"ODS", open_ods}};
  std::unique_ptr<Workbook> book;
  std::string_view format;
  std::optional<Error> encrypted;
  for (const auto& [name, open] : openers) {
    auto opened = open(bytes);
    if (opened) {
      book = std::move(*opened);
      format = name;
      break;
    }
    if (opened.error().kind() == ErrorKind::EncryptedWorkbook)
      encrypted = std::move(opened).error();
  }
  // A password-protected workbook was recognised; saying so helps more than "Cannot detect".
  if (!book && encrypted) return std::move(*encrypted);
  // A ZIP package cannot be told apart from other bytes without the ZIP library.
  if (!book && bytes.starts_with("PK")) {
    if (auto missing = zip_library_error()) return std::move(*missing);
  }
  if (!book) return Error::excel_read("Cannot detect file format");

  SheetData out;
  out.sheets = book->sheet_names();
  // ODS writes its dates as ISO text; the Excel formats as serial day numbers.
  if (format != "ODS")
    out.serials = book->dates_from_1904() ? DateSerials::From1904 : DateSerials::From1900;
  if (sheet >= out.sheets.size()) return Error::no_such_sheet();
  RangeLimits limits;
  limits.max_rows = MAX_SHEET_ROWS + 1;
  limits.max_columns = MAX_COLUMNS;
  limits.max_cell_chars = MAX_LONG_TEXT_CHARS;
  auto range = book->read_cells(sheet, limits);
  if (!range) return range.error();

  // Rendering can lengthen a cell (the largest double has 309 digits), so the text of the
  // range and of the rows made from it, each cell's counted once it is rendered, stays
  // within the range's own budget.
  std::uint64_t held = 0;
  for (const auto& cells : range->rows) {
    for (const auto& cell : cells) held += cell.value.text.size();
  }
  out.rows.reserve(range->rows.size());
  const bool strip_guard = format == "XLSX";
  RowBuilder row;
  for (auto& cells : range->rows) {
    if (out.rows.size() == MAX_SHEET_ROWS + 1) return Error::too_many_rows(MAX_SHEET_ROWS);
    // Only the first row is as wide as the range; every other ends at its last non-empty
    // cell, so that a range made large by a stray cell costs by its cells.
    const bool first = out.rows.empty();
    for (auto& [col, cell] : cells) {
      const std::size_t stored = cell.text.size();
      std::string text;
      if (cell.kind == CellKind::Text) {
        // The apostrophe our own writer put before "=", "+", "-" or "@" is no part of the value.
        text = clean_cell(cell.text, strip_guard ? strip_formula_guard(text::trim(cell.text))
                                                 : std::string_view(cell.text));
      } else {
        std::string rendered = cell_to_string(cell);
        text = clean_cell(rendered, rendered);
      }
      held = held - stored + text.size();
      if (held > limits.max_text_bytes) {
        return too_much_text(limits.max_text_bytes).in_format(format);
      }
      if (text.empty()) continue;
      row.add_at(col, text);
    }
    if (first && row.size() < range->width) row.add_empty(range->width - row.size());
    std::vector<SparseCell>().swap(cells);  // the typed row is no longer needed
    out.rows.push_back(row.take());
  }
  return out;
}

}  // namespace lumaro
