// read_sheet of one 5,000-row, 10-column sheet in each workbook format, from the fixtures
// that office software wrote (engine/tests/data/workbooks/bench-*).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/excel.hpp"

namespace {

std::string load(const char* name) {
  // Built from the path the compiler recorded for this source, so the source tree must still be in
  // place at run time.
  const auto path =
      std::filesystem::path(__FILE__).parent_path() / "../engine/tests/data/workbooks" / name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  // A file that did not open adds nothing here, so load returns an empty string, which
  // read_sheet_of takes as a missing fixture.
  bytes << in.rdbuf();
  return bytes.str();
}

void read_sheet_of(benchmark::State& state, const char* name) {
  const std::string bytes = load(name);
  if (bytes.empty()) {
    state.SkipWithError("fixture missing");
    return;
  }
  for (auto _ : state) {
    auto sheet = lumaro::read_sheet(bytes, 0);
    // rows[0] is reached only once the row count is known to be 5000. Checking the shape on each
    // pass keeps a quick but incomplete read from being timed as a result.
    if (!sheet || sheet->rows.size() != 5000 || sheet->rows[0].size() != 10) {
      state.SkipWithError(sheet ? "wrong shape" : sheet.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(sheet->rows.data());
  }
  // ru_maxrss is a high-water mark: a format run after a hungrier one reports at least that one's
  // peak.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] =
      static_cast<double>(usage.ru_maxrss) / 1024.0;  // the whole process so far
  state.counters["file_KB"] = static_cast<double>(bytes.size()) / 1024.0;
}

BENCHMARK_CAPTURE(read_sheet_of, xls, "bench-libreoffice.xls")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_sheet_of, xlsx, "bench-libreoffice.xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_sheet_of, xlsb, "bench-sheetjs.xlsb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_sheet_of, ods, "bench-libreoffice.ods")->Unit(benchmark::kMillisecond);

}  // namespace
