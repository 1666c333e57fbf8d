// Whole conversions as the save command runs them: a 10,000-row CSV to vCard, and a
// 10,000-contact vCard file to XLSX and to CSV.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>

#include "engine/convert.hpp"

namespace {

// Generates a contact list as semicolon-separated text or as vCard 3.0 and times its conversion to
// the other kind of format. The inputs are built before the timing loop from the row number alone,
// so repeated runs convert the same bytes. The benchmark argument, read through state.range(0),
// switches duplicate skipping in one direction and the output format in the other. After the loop,
// report() publishes the contact count of the last conversion with the peak memory.
const char* const FIRST[] = {"Ivan", "Anna", "Olga", "Peter", "Maria", "John", "Elena", "Sergey"};
const char* const LAST[] = {"Petrov", "Smith",   "Ivanova", "Müller",
                            "García", "Sidorov", "Brown",   "Kuznetsova"};

std::string make_csv() {
  std::uint32_t state = 11;
  std::string csv = "First Name;Last Name;Phone;Email;Organization;Note\r\n";
  for (std::size_t i = 0; i < 10000; ++i) {
    state = state * 1664525u + 1013904223u;
    // Every 33rd row repeats the row before it.
    const std::size_t n = i % 33 == 32 ? i - 1 : i;
    // Each field depends on n alone, so a repeat is exact: i = 32 gives n = 31 and writes the
    // Sergey Müller line with 1000031 a second time. The note is quoted because it contains the
    // field separator.
    csv += std::string(FIRST[n % 8]) + ";" + LAST[(n / 8) % 8] + ";+7 916 " +
           std::to_string(1000000 + n) + ";user" + std::to_string(n) + "@example.com;" +
           (n % 3 == 0 ? "Acme" : "") + ";" + (n % 10 == 0 ? "\"met at the fair; twice\"" : "") +
           "\r\n";
  }
  return csv;
}

std::string make_vcf() {
  std::string vcf;
  for (std::size_t i = 0; i < 10000; ++i) {
    const std::string first = FIRST[i % 8];
    const std::string last = LAST[(i / 8) % 8];
    vcf += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last + ";" + first + ";;;\r\nFN:" + first + " " +
           last + "\r\nTEL;TYPE=CELL:+7 916 " + std::to_string(1000000 + i) + "\r\n";
    // One card in six has a second number, with a two-value TYPE and an extension inside the
    // number text.
    if (i % 6 == 0)
      vcf += "TEL;TYPE=WORK,VOICE:+7 495 " + std::to_string(200000 + i) + " ext. 12\r\n";
    vcf += "EMAIL;TYPE=INTERNET:user" + std::to_string(i) + "@example.com\r\n";
    // The file gets a backslash before the comma, the vCard 3.0 escape for a comma within a value.
    if (i % 3 == 0) vcf += "ORG:Acme\\, Inc.\r\n";
    // The doubled backslash writes a backslash and the letter n, the vCard form of a line break; a
    // real one would end the property.
    if (i % 10 == 0) vcf += "NOTE:met at the fair\\nfollow up\r\n";
    vcf += "END:VCARD\r\n\r\n";
  }
  return vcf;
}

void report(benchmark::State& state, std::size_t contacts) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // A process-wide high-water mark, in kilobytes on Linux: it never falls between benchmarks, so a
  // later one can show the peak of an earlier one.
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["contacts"] = static_cast<double>(contacts);
}

void BM_convert_csv_to_vcf(benchmark::State& state) {
  const std::string csv = make_csv();
  lumaro::ConvertSettings settings;
  settings.exclude_duplicates = state.range(0) != 0;
  std::size_t count = 0;
  for (auto _ : state) {
    auto out = lumaro::convert_with_settings("contacts.csv", csv, settings, 0, std::nullopt, false);
    count = out->contact_count;
    benchmark::DoNotOptimize(out);
  }
  report(state, count);
}

void BM_convert_vcf_to_table(benchmark::State& state) {
  const std::string vcf = make_vcf();
  const bool csv = state.range(0) != 0;
  std::size_t count = 0;
  for (auto _ : state) {
    auto out = lumaro::convert_with_settings("contacts.vcf", vcf, {}, 0, std::nullopt, csv);
    count = out->contact_count;
    benchmark::DoNotOptimize(out);
  }
  report(state, count);
}

}  // namespace

// Argument: 1 skips exact repeats.
BENCHMARK(BM_convert_csv_to_vcf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Argument: 0 writes XLSX, 1 CSV.
BENCHMARK(BM_convert_vcf_to_table)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
