// read_table of a sheet whose used range is made large by one stray cell: ten filled rows of
// five columns and one number at IV5000, so the range is 5,000 rows by 256 columns. Its cost
// should follow the 51 cells, not the 1,280,000 places of the range.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/table.hpp"
#include "engine/tests/compound_file_builder.hpp"

namespace {

using namespace lumaro::testing;

std::string stray_cell_xls() {
  std::string cells;
  for (std::uint16_t row = 0; row < 10; ++row) {
    for (std::uint16_t col = 0; col < 5; ++col) {
      const std::string text = "r" + std::to_string(row) + "c" + std::to_string(col);
      cells += record(0x0204, cell_head(row, col) + latin1_string(text));  // LABEL
    }
  }
  std::string number = cell_head(4999, 255);
  put64(number, 0x4045000000000000);  // 42.0
  cells += record(0x0203, number);    // NUMBER
  return xls_file(biff_workbook({{"Sheet1", cells, 0}}));
}

void read_table_of_stray_cell_sheet(benchmark::State& state) {
  const std::string bytes = stray_cell_xls();
  for (auto _ : state) {
    auto table = lumaro::read_table("sparse.xls", bytes, 0, std::nullopt);
    if (!table || table->rows.size() != 5001) {
      state.SkipWithError(table ? "wrong shape" : table.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(table->rows.data());
  }
}

BENCHMARK(read_table_of_stray_cell_sheet)->Unit(benchmark::kMillisecond);

}  // namespace
