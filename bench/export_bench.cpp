// Writing 10,000 contacts as an XLSX workbook and as CSV, the vCard-to-spreadsheet exports.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/excel.hpp"

namespace {

// Builds contacts in memory and times their export to XLSX and to CSV, plus the building of the
// template workbook, which takes no input. The contacts are made before the timing loop from a
// fixed seed, so both exports write the same list. Some contacts carry extra phones, extra e-mails
// or awkward notes, so the optional parts of a contact are exercised too. The two exports then
// report the size of their output and the peak memory through report().
std::vector<lumaro::Contact> make_contacts(std::size_t count) {
  const char* first[] = {"Ivan", "Anna", "Olga", "Peter", "Maria", "John", "Elena", "Sergey"};
  const char* last[] = {"Petrov", "Smith",   "Ivanova", "Müller",
                        "García", "Sidorov", "Brown",   "Kuznetsova"};
  std::uint32_t state = 7;
  const auto next = [&state](std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  std::vector<lumaro::Contact> contacts;
  contacts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    lumaro::Contact c;
    c.first_name = first[next(8)];
    c.last_name = last[next(8)];
    c.full_name = c.first_name + " " + c.last_name;
    c.phone = "+7 916 " + std::to_string(1000000 + i);
    // One contact in six has a second phone and half of those an extension: i = 0 and 12 get "12",
    // i = 6 gets an empty one.
    if (i % 6 == 0)
      c.extra_phones.push_back({"8 800 " + std::to_string(200000 + i), i % 12 == 0 ? "12" : ""});
    c.email = "user" + std::to_string(i) + "@example.com";
    if (i % 9 == 0) c.extra_emails.push_back("alt" + std::to_string(i) + "@example.org");
    if (i % 3 == 0) c.organization = "Acme";
    // Spreadsheet programs read a leading equals sign as the start of a formula, and the line
    // break forces quoting in CSV.
    if (i % 10 == 0) c.note = "=met at the fair; called twice\nfollow up";
    contacts.push_back(std::move(c));
  }
  return contacts;
}

void report(benchmark::State& state, std::size_t bytes) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Kilobytes on Linux, and the peak of the whole process: contacts included, and when both
  // exports run in one process the later figure cannot be below the earlier.
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["output_kb"] = static_cast<double>(bytes) / 1024.0;
}

void BM_write_contacts_xlsx(benchmark::State& state) {
  const auto contacts = make_contacts(10000);
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = lumaro::write_contacts_xlsx(contacts);
    size = bytes->size();
    benchmark::DoNotOptimize(bytes);
  }
  report(state, size);
}

void BM_write_contacts_csv(benchmark::State& state) {
  const auto contacts = make_contacts(10000);
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = lumaro::write_contacts_csv(contacts);
    size = bytes->size();
    benchmark::DoNotOptimize(bytes);
  }
  report(state, size);
}

void BM_build_template_xlsx(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lumaro::build_template_xlsx());
}

}  // namespace

BENCHMARK(BM_write_contacts_xlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_contacts_csv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_build_template_xlsx)->Unit(benchmark::kMillisecond);
