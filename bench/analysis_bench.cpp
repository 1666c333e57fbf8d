// The check screen's work on a 10,000-row table with 3 % likely duplicates: the analysis,
// the duplicate report, and both together as the analyze command runs them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/analysis.hpp"
#include "engine/duplicates.hpp"

namespace {

// Times the analysis and the duplicate search on one synthetic contact table, apart and together.
// Each benchmark builds its table before its timing loop, so only the library calls are measured,
// and the fixed seed gives them identical rows. The last two differ in one respect: one passes
// both calls just the rows and mapping, the other also computes a mapping outcome and shares it
// between them.
constexpr std::size_t ROWS = 10000;

struct Lcg {
  std::uint32_t state = 20261222;
  std::uint32_t next(std::uint32_t bound) {
    // Unsigned arithmetic wraps at 2^32, the modulus here. The low bits of such a sequence repeat
    // quickly, so eight are dropped before the remainder; bound must not be 0.
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  }
};

// Every 33rd row repeats the phone or e-mail of an earlier row, a third of those the whole row.
std::vector<lumaro::Row> make_table() {
  const char* first[] = {"Ivan", "Anna", "Olga", "Peter", "Maria", "John", "Elena", "Sergey"};
  const char* last[] = {"Petrov", "Smith",   "Ivanova", "Müller",
                        "García", "Sidorov", "Brown",   "Kuznetsova"};
  Lcg lcg;
  std::vector<lumaro::Row> rows{
      {"First Name", "Last Name", "Phone", "Email", "Organization", "Note"}};
  for (std::size_t i = 0; i < ROWS; ++i) {
    if (i % 33 == 32) {
      // rows now holds the header and i rows, so the index lies in 1..i: at i = 32 it picks from
      // rows 1 to 32, never the header and never past the end.
      lumaro::Row copy = rows[1 + lcg.next(static_cast<std::uint32_t>(i))];
      if (i % 3 != 0) copy.set(lcg.next(2), "Renamed");
      rows.push_back(std::move(copy));
      continue;
    }
    const std::string n = std::to_string(i);
    // The phone number contains i, so rows built here never share one; repeats come from the
    // copying branch alone.
    rows.push_back({first[lcg.next(8)], last[lcg.next(8)], "+7 916 " + std::to_string(1000000 + i),
                    i % 5 == 0 ? "not an address" : "user" + n + "@example.com",
                    i % 4 == 0 ? "Acme" : "", i % 10 == 0 ? "met at the fair" : ""});
  }
  return rows;
}

const lumaro::ColumnMapping MAPPING{
    {0, lumaro::ContactField::FirstName},    {1, lumaro::ContactField::LastName},
    {2, lumaro::ContactField::Phone},        {3, lumaro::ContactField::Email},
    {4, lumaro::ContactField::Organization}, {5, lumaro::ContactField::Note}};

void report_peak_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kilobytes. It is the peak of the whole process, so it includes the
  // table and any benchmark run earlier in the same process.
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_analyze_spreadsheet(benchmark::State& state) {
  const auto rows = make_table();
  for (auto _ : state) benchmark::DoNotOptimize(lumaro::analyze_spreadsheet(rows, MAPPING));
  report_peak_memory(state);
}

void BM_find_duplicates(benchmark::State& state) {
  const auto rows = make_table();
  std::size_t groups = 0;
  for (auto _ : state) {
    auto report = lumaro::find_duplicates(rows, MAPPING);
    groups = report.total_groups;
    benchmark::DoNotOptimize(report);
  }
  state.counters["groups"] = static_cast<double>(groups);
  report_peak_memory(state);
}

void BM_analysis_with_duplicates(benchmark::State& state) {
  const auto rows = make_table();
  for (auto _ : state) {
    benchmark::DoNotOptimize(lumaro::analyze_spreadsheet(rows, MAPPING));
    benchmark::DoNotOptimize(lumaro::find_duplicates(rows, MAPPING));
  }
  report_peak_memory(state);
}

// As the analyze command can run them: one mapping pass shared by both reports.
void BM_analysis_with_duplicates_one_mapping(benchmark::State& state) {
  const auto rows = make_table();
  for (auto _ : state) {
    // Kept inside the loop so that the mapping pass is part of the measured time.
    const auto outcome = lumaro::apply_mapping(rows, MAPPING);
    benchmark::DoNotOptimize(lumaro::analyze_spreadsheet(rows, MAPPING, outcome));
    benchmark::DoNotOptimize(lumaro::find_duplicates(rows, MAPPING, outcome));
  }
  report_peak_memory(state);
}

}  // namespace

BENCHMARK(BM_analyze_spreadsheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_duplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_analysis_with_duplicates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_analysis_with_duplicates_one_mapping)->Unit(benchmark::kMillisecond);
