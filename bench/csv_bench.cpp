// read_csv throughput on a 10,000-row, 10-column contact list, in UTF-8 and in windows-1251.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/csv_input.hpp"

namespace {

// The same list written twice: Cyrillic letters as UTF-8 (two bytes) and as windows-1251
// (one byte, А..я at C0..FF), everything else ASCII in both.
struct Files {
  std::string utf8;
  std::string cp1251;
};

class Writer {
 public:
  // Keeps a reference, so the Files object must outlive the writer; make_files declares it first
  // for that reason.
  explicit Writer(Files& files) : files_(files) {}
  void ascii(std::string_view text) {
    files_.utf8 += text;
    files_.cp1251 += text;
  }
  // `letter` indexes А..я (0..63).
  void cyrillic(std::uint32_t letter) {
    // Letter 0 is U+0410, which becomes the UTF-8 bytes D0 90 and the single byte C0. Letter 63 is
    // U+044F: D1 8F and FF. A larger index would overflow the one-byte form.
    const char32_t c = 0x0410 + letter;
    files_.utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
    files_.utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    files_.cp1251.push_back(static_cast<char>(0xC0 + letter));
  }

 private:
  Files& files_;
};

Files make_files() {
  Files files;
  Writer out(files);
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Yields the 15 bits above the low sixteen, so 0 to 32767.
    return (seed >> 16) & 0x7FFF;
  };
  const auto word = [&](std::uint32_t length) {
    out.cyrillic(next() % 32);  // a capital
    for (std::uint32_t i = 1; i < length; ++i) out.cyrillic(32 + next() % 32);
  };
  out.ascii("Имя;Фамилия;ФИО;Телефон;Доб.;Email;Организация;Заметка;Город;Должность\r\n");
  for (int row = 0; row < 10000; ++row) {
    word(4 + next() % 3);
    out.ascii(";");
    word(5 + next() % 3);
    out.ascii(";");
    word(4);
    out.ascii(" ");
    word(5);
    out.ascii(";+7 9" + std::to_string(10 + next() % 90) + " " +
              std::to_string(100 + next() % 900) + "-" + std::to_string(10 + next() % 90) + "-" +
              std::to_string(10 + next() % 90) + ";");
    // About three rows in four leave this field empty; the separator that follows is written
    // regardless, which keeps the column count at ten.
    if (next() % 4 == 0) out.ascii(std::to_string(next() % 1000));
    out.ascii(";u" + std::to_string(row) + "@mail.ru;\"");
    word(5);
    out.ascii(" \"\"");
    word(3);
    // Two quotes stand for one quote inside the field, the third closes it, and the last opens the
    // note.
    out.ascii("\"\"\";\"");
    word(5);
    out.ascii(", ");
    word(4);
    // A separator and a line break inside the quoted note, so one row spans two physical lines and
    // a reader cannot split on either blindly.
    out.ascii(";\n");
    word(4);
    out.ascii("\";");
    word(4);
    out.ascii(";");
    word(5);
    out.ascii("\r\n");
  }
  return files;
}

const Files& files() {
  // Built on the first call and then shared by both benchmarks, before run() starts its timing
  // loop.
  static const Files made = make_files();
  return made;
}

void run(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    auto rows = lumaro::read_csv(bytes);
    // The header plus 10,000 rows; breaking rows at the quoted line breaks would give more.
    if (!rows || rows->size() != 10001) state.SkipWithError("the list did not read");
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  // The UTF-8 text is larger for the same rows, so compare bytes per second together with this
  // size.
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

void read_csv_utf8(benchmark::State& state) { run(state, files().utf8); }
void read_csv_windows_1251(benchmark::State& state) { run(state, files().cp1251); }

}  // namespace

BENCHMARK(read_csv_utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(read_csv_windows_1251)->Unit(benchmark::kMillisecond);
