// The per-cell work of the contact model and the text helpers, on 10000 generated values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/error.hpp"
#include "engine/model.hpp"
#include "engine/text/unicode.hpp"

namespace {

// Times single-value operations: adding a phone, cleaning a name, making a duplicate key, checking
// an e-mail address, and trimming and counting a line. Each benchmark generates its values first,
// then runs through the whole list once per iteration. The reported time is therefore for the
// list: with 10,000 values, 1 ms means 100 ns for each. After the loop, the input size times the
// iterations gives the bytes per second.
constexpr std::size_t ROWS = 10000;

// A fixed linear congruential sequence, so every run sees the same data.
struct Sequence {
  std::uint32_t state = 12345;
  std::uint32_t next() {
    state = state * 1103515245u + 12345u;
    // Drops the low eight bits, which repeat soonest in a sequence modulo 2^32, and leaves 24
    // bits: 0 to 16777215.
    return (state >> 8) & 0xFFFFFFu;
  }
  std::string digits(std::size_t count) {
    std::string out;
    // Digits are drawn one by one, so the text may start with zeros and keeps exactly the
    // requested length.
    for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<char>('0' + next() % 10));
    return out;
  }
};

// Mostly plain numbers, with Russian and English extensions and spreadsheet exponents mixed in.
std::vector<std::string> phone_cells() {
  Sequence seq;
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < ROWS; ++i) {
    std::string cell =
        "+7 (" + seq.digits(3) + ") " + seq.digits(3) + "-" + seq.digits(2) + "-" + seq.digits(2);
    // Each of the four special forms takes one row in twenty, 500 of the 10,000, which leaves
    // 8,000 plain numbers. The first two extend the plain number, the next two replace it.
    switch (i % 20) {
      case 0:
        cell += " доб. " + seq.digits(3);
        break;
      case 1:
        cell += " ext " + seq.digits(2);
        break;
      case 2:
        // An 11-digit number as a spreadsheet shows it: with the digits 123456789 the cell is
        // 7.9123456789E+10, that is 79123456789.
        cell = "7.9" + seq.digits(9) + "E+10";
        break;
      case 3:
        // Ends in a no-break space, two bytes in UTF-8, which a trim limited to ASCII spaces would
        // leave in place.
        cell = "  8." + seq.digits(3) + "." + seq.digits(7) + "\u00A0";
        break;
      default:
        break;
    }
    cells.push_back(std::move(cell));
  }
  return cells;
}

std::vector<std::string> name_cells() {
  const char* const first[] = {"Anna", "Иван", "Ольга", "Peter", "María", "Jürgen"};
  const char* const last[] = {"PETROVA", "Сидоров", "Müller", "García", "Smith", "Кузнецова"};
  Sequence seq;
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < ROWS; ++i) {
    // Has spaces before, between and after the names, so there is whitespace to clean up in each
    // value.
    cells.push_back(std::string("  ") + first[seq.next() % 6] + "   " + last[seq.next() % 6] + " ");
  }
  return cells;
}

std::size_t total_bytes(const std::vector<std::string>& cells) {
  std::size_t bytes = 0;
  for (const auto& cell : cells) bytes += cell.size();
  return bytes;
}

void BM_push_phone_10000_contacts(benchmark::State& state) {
  const auto cells = phone_cells();
  for (auto _ : state) {
    for (const auto& cell : cells) {
      // A new contact for each cell, so no phone is left from the cell before; its construction
      // and destruction are part of the time.
      lumaro::Contact contact;
      contact.push_phone(cell, "");
      benchmark::DoNotOptimize(contact.phone.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(cells)));
}
BENCHMARK(BM_push_phone_10000_contacts)->Unit(benchmark::kMillisecond);

void BM_sanitize_text_10000_names(benchmark::State& state) {
  const auto cells = name_cells();
  for (auto _ : state) {
    for (const auto& cell : cells) {
      auto clean = lumaro::sanitize_text(cell, lumaro::MAX_SHORT_TEXT_CHARS);
      benchmark::DoNotOptimize(clean.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(cells)));
}
BENCHMARK(BM_sanitize_text_10000_names)->Unit(benchmark::kMillisecond);

void BM_duplicate_name_key_10000_names(benchmark::State& state) {
  const auto cells = name_cells();
  for (auto _ : state) {
    for (const auto& cell : cells) {
      auto key = lumaro::normalize_duplicate_name(cell);
      benchmark::DoNotOptimize(key);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(cells)));
}
BENCHMARK(BM_duplicate_name_key_10000_names)->Unit(benchmark::kMillisecond);

void BM_validate_email_10000_addresses(benchmark::State& state) {
  Sequence seq;
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < ROWS; ++i) {
    // One address in seven has a domain without a dot, so the input mixes two shapes, both with a
    // space at each end.
    cells.push_back(" user" + seq.digits(4) + (i % 7 == 0 ? "@example" : "@example.com") + " ");
  }
  for (auto _ : state) {
    for (const auto& cell : cells) {
      auto address = lumaro::validate_email(cell);
      benchmark::DoNotOptimize(address);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(cells)));
}
BENCHMARK(BM_validate_email_10000_addresses)->Unit(benchmark::kMillisecond);

// The line measure and trim that a vCard reader applies to every line of 10000 cards.
void BM_char_count_and_trim_vcard_lines(benchmark::State& state) {
  Sequence seq;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < ROWS; ++i) {
    lines.push_back("BEGIN:VCARD");
    lines.push_back("VERSION:3.0");
    // Cyrillic letters take two bytes each, so the character count of this line differs from its
    // byte count.
    lines.push_back("N:Кузнецова;Ольга;;;");
    lines.push_back("FN:Ольга Кузнецова");
    lines.push_back("TEL;TYPE=CELL:+7 912 " + seq.digits(7));
    lines.push_back("EMAIL;TYPE=INTERNET:olga" + seq.digits(4) + "@example.com");
    lines.push_back("END:VCARD");
  }
  for (auto _ : state) {
    std::size_t chars = 0;
    // No generated line begins or ends with whitespace, so this measures trim when it has nothing
    // to remove. The sum makes each result needed, and one sink after the inner loop is enough.
    for (const auto& line : lines) chars += lumaro::text::char_count(lumaro::text::trim(line));
    benchmark::DoNotOptimize(chars);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(lines)));
}
BENCHMARK(BM_char_count_and_trim_vcard_lines)->Unit(benchmark::kMillisecond);

}  // namespace
