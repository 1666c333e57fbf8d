// read_sheet on the first and the last sheet, then read_table on the same bytes as a
// workbook with the header decision the input's last byte picks. Built once per format;
// only the seeds differ. An input of "@@ name" sections is a package to zip (sections.hpp).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/excel.hpp"
#include "engine/table.hpp"
#include "fuzz/properties.hpp"
#include "fuzz/sections.hpp"

namespace {

using namespace lumaro;

bool is_read_failure(const Error& e) {
  return e.kind() == ErrorKind::ExcelRead || e.kind() == ErrorKind::EncryptedWorkbook ||
         fuzz::is_limit(e, ErrorKind::TooManyRows, MAX_SHEET_ROWS) ||
         fuzz::is_too_many_columns(e) || e.kind() == ErrorKind::NoSuchSheet;
}

void check_sheet(const Result<SheetData>& sheet) {
  if (!sheet) {
    fuzz::require(is_read_failure(sheet.error()), "read_sheet fails with its own errors",
                  sheet.error().message());
    return;
  }
  const auto& rows = sheet->rows;
  fuzz::require(rows.size() <= MAX_SHEET_ROWS + 1, "at most 10001 sheet rows");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    fuzz::require(row.size() <= rows.front().size(), "the first row has the range's width");
    fuzz::require(row.size() <= MAX_COLUMNS, "a sheet has at most 256 columns");
    fuzz::require(r == 0 || row.empty() || !row.back().empty(),
                  "a row after the first ends at its last non-empty cell");
  }
  fuzz::check_cells(rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A package written as "@@ name" sections is zipped first; any other input is the file.
  const std::string zipped =
      input.starts_with("@@ ") ? fuzz::zip_from_sections(input) : std::string();
  const std::string_view bytes = zipped.empty() ? input : std::string_view(zipped);
  const auto first = read_sheet(bytes, 0);
  check_sheet(first);
  std::size_t sheets = 0;
  if (first) {
    sheets = first->sheets.size();
    fuzz::require(sheets > 0, "a read sheet is one of the listed sheets");
  } else if (first.error().kind() == ErrorKind::NoSuchSheet) {
    return 0;
  }
  if (sheets > 1) {
    const auto last = read_sheet(bytes, sheets - 1);
    check_sheet(last);
    if (last) fuzz::require(last->sheets == first->sheets, "every read lists the same sheets");
  }

  const auto table = read_table("contacts.xlsx", bytes, 0, fuzz::header_choice(data, size));
  if (!table) {
    const Error& e = table.error();
    fuzz::require(is_read_failure(e) || e.kind() == ErrorKind::EmptyResult,
                  "read_table fails with the reader's errors", e.message());
    return 0;
  }
  fuzz::check_table(*table, MAX_SHEET_ROWS);
  return 0;
}
