// read_csv, the same text read in pieces on several threads, then read_table on the same
// bytes named as a CSV file, with the header decision the input's last byte picks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/csv_input.hpp"
#include "engine/table.hpp"
#include "engine/text/detect.hpp"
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

  // Read in pieces cut after line feeds, the text gives the same rows or the same error.
  const std::string text = text::decode_text_bytes(bytes);
  for (const std::size_t threads : {2, 7}) {
    const auto split = read_csv_text(text, threads);
    if (rows) {
      fuzz::require(split.has_value() && *split == *rows, "the same rows on any thread count");
    } else {
      fuzz::require(!split && split.error() == rows.error(), "the same error on any thread count",
                    rows.error().message());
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
