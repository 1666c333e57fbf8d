// tall_workbook: XLSX sheets as tall as the row limit, written by our own XLSX writer.
#pragma once
#include <cstddef>
#include <string>

#include "engine/workbook/xlsx_writer.hpp"

namespace lumaro::testing {

/// One sheet "Contacts": the header "Name", "Phone", then `data_rows` rows "Contact i",
/// "7999000000i" for i from 1.
inline std::string tall_xlsx(std::size_t data_rows) {
  workbook::XlsxWriter writer;
  const std::size_t sheet = *writer.add_worksheet("Contacts");
  (void)writer.write_text(sheet, 0, 0, "Name");
  (void)writer.write_text(sheet, 0, 1, "Phone");
  for (std::size_t i = 1; i <= data_rows; ++i) {
    const auto row = static_cast<std::uint32_t>(i);
    (void)writer.write_text(sheet, row, 0, "Contact " + std::to_string(i));
    (void)writer.write_text(sheet, row, 1, std::to_string(79990000000 + i));
  }
  return *writer.finish();
}

}  // namespace lumaro::testing
