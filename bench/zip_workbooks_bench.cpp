// Reading a 5,000-row, 10-column sheet from the producer fixtures, open included.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/workbook/workbook.hpp"

namespace {

using lumaro::workbook::open_ods;
using lumaro::workbook::open_xlsb;
using lumaro::workbook::open_xlsx;

std::string fixture(const std::string& name) {
  const auto path =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "engine/tests/data/workbooks" / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

template <class Open>
void read_sheet(benchmark::State& state, const std::string& name, Open open) {
  const std::string bytes = fixture(name);
  std::size_t cells = 0;
  for (auto _ : state) {
    auto book = open(bytes);
    if (!book) {
      state.SkipWithError(book.error().message().c_str());
      return;
    }
    auto range = (*book)->read_range(0, lumaro::workbook::RangeLimits{});
    if (!range) {
      state.SkipWithError(range.error().message().c_str());
      return;
    }
    cells = range->rows.size() * range->width;
    benchmark::DoNotOptimize(range->rows.data());
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_xlsx_5000x10(benchmark::State& state) { read_sheet(state, "bench-libreoffice.xlsx", open_xlsx); }
void BM_xlsb_5000x10(benchmark::State& state) { read_sheet(state, "bench-sheetjs.xlsb", open_xlsb); }
void BM_ods_5000x10(benchmark::State& state) { read_sheet(state, "bench-libreoffice.ods", open_ods); }

BENCHMARK(BM_xlsx_5000x10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xlsb_5000x10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ods_5000x10)->Unit(benchmark::kMillisecond);

}  // namespace
