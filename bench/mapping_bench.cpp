// apply_mapping of a 10,000-row, 10-column table with six mapped columns.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/mapping.hpp"

namespace {

// Times apply_mapping on a generated table of mostly Cyrillic text. The table is built once before
// the loop from a fixed seed, so each iteration maps the same unchanged rows. The loop also checks
// the number of mapped rows, so that a run which loses data is reported as an error instead of a
// good time.
std::vector<lumaro::Row> make_table() {
  std::uint32_t seed = 54321;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const auto word = [&](std::uint32_t length) {
    std::string out;
    for (std::uint32_t i = 0; i < length; ++i) {
      // The range U+0430 to U+044F takes two bytes in UTF-8: U+0430 becomes D0 B0 and U+0440
      // becomes D1 80, so word(6) returns 12 bytes.
      const char32_t c = 0x0430 + next() % 32;  // а..я
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
  };
  std::vector<lumaro::Row> rows;
  rows.push_back({"Имя", "Фамилия", "ФИО", "Телефон", "Доб.", "Email", "Организация", "Заметка",
                  "Город", "Должность"});
  for (int row = 0; row < 10000; ++row) {
    rows.push_back({word(6), word(8), word(5) + " " + word(8),
                    "+7 (9" + std::to_string(10 + next() % 90) + ") " +
                        std::to_string(100 + next() % 900) + "-" +
                        std::to_string(10 + next() % 90) + "-" + std::to_string(10 + next() % 90),
                    next() % 4 == 0 ? std::to_string(next() % 1000) : std::string(),
                    "user" + std::to_string(row) + "@example.ru", word(7) + " \"" + word(6) + "\"",
                    word(9) + ", " + word(6) + "\n" + word(10), word(7), word(9)});
  }
  return rows;
}

void apply_mapping_six_columns(benchmark::State& state) {
  using F = lumaro::ContactField;
  const std::vector<lumaro::Row> rows = make_table();
  // Keys are column indexes from 0. Columns 0, 1, 8 and 9 stay unmapped, so the rows also carry
  // text that no field asks for.
  const lumaro::ColumnMapping mapping{{2, F::FullName}, {3, F::Phone},        {4, F::Extension},
                                      {5, F::Email},    {6, F::Organization}, {7, F::Note}};
  for (auto _ : state) {
    auto outcome = lumaro::apply_mapping(rows, mapping);
    // The table has 10,001 rows; the header is not among the mapped ones.
    if (outcome.rows.size() != 10000) state.SkipWithError("rows were lost");
    benchmark::DoNotOptimize(outcome);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 10000));
}

}  // namespace

BENCHMARK(apply_mapping_six_columns)->Unit(benchmark::kMillisecond);
