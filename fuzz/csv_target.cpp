// read_csv, then read_table on the same bytes named as a CSV file, with the header decision
// the input's last byte picks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/csv_input.hpp"
#include "engine/table.hpp"
#include "fuzz/properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumaro;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto rows = read_csv(bytes);
  if (!rows) {
    const Error& e = rows.error();
    fuzz::require(fuzz::is_limit(e, ErrorKind::TooManyRows, MAX_CSV_ROWS) ||
                      fuzz::is_too_many_columns(e) || e.kind() == ErrorKind::Csv,
                  "read_csv fails only at its limits", e.message());
  } else {
    fuzz::require(rows->size() <= MAX_CSV_ROWS + 1, "at most 10001 CSV rows");
    fuzz::check_cells(*rows);
    for (const auto& row : *rows) {
      bool blank = true;
      for (const auto& cell : row) blank = blank && cell.empty();
      fuzz::require(!blank, "blank CSV rows are dropped");
    }
  }

  const auto table = read_table("contacts.csv", bytes, 0, fuzz::header_choice(data, size));
  if (!table) {
    const Error& e = table.error();
    fuzz::require(fuzz::is_limit(e, ErrorKind::TooManyRows, MAX_CSV_ROWS) ||
                      fuzz::is_too_many_columns(e) || e.kind() == ErrorKind::Csv ||
                      e.kind() == ErrorKind::EmptyResult,
                  "read_table on CSV fails only at its limits or on no data", e.message());
    if (!rows) {
      fuzz::require(e == rows.error(), "read_table passes read_csv's error on", e.message());
    } else {
      const bool no_data = e.kind() == ErrorKind::EmptyResult && rows->empty();
      // 10001 rows without a header row become 10002 with the generated one.
      const bool one_over = e.kind() == ErrorKind::TooManyRows && rows->size() == MAX_CSV_ROWS + 1;
      fuzz::require(no_data || one_over,
                    "read_table fails on rows read_csv accepted only for a reason", e.message());
    }
    return 0;
  }
  fuzz::require(rows.has_value(), "read_table succeeds only where read_csv does");
  fuzz::check_table(*table, MAX_CSV_ROWS);
  fuzz::require(table->sheets.empty(), "a CSV table lists no sheets");
  return 0;
}
