// vCard reading and writing of 10000 generated contacts. The counter peak_x_input is the
// most heap memory held during one call, divided by the size of the call's input text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/vcf.hpp"

namespace {

// Times vCard parsing and writing while tracking heap use. The replaced operator new and delete at
// the end feed two global counters: the bytes now held and the highest value reached. Before each
// call a benchmark sets the peak to the current level, and afterwards it subtracts that level, so
// memory held earlier, such as the input, is left out. The counters are atomic because parsing may
// run on several threads. They cover memory from the replaced operators, not direct malloc calls.
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void count_allocation(void* p) {
  if (p == nullptr) return;
  // Counts the usable size of the block, which may exceed the size requested. count_release reads
  // the same figure, so the two cancel out. The addition returns the new total in one atomic step.
  const std::size_t now = live_bytes += malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  // Raises the peak without a lock. A failed exchange reloads peak: with now = 500 and peak = 300,
  // if another thread stores 600 first, the loop sees 600 and stops.
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

void count_release(void* p) {
  // Must run before the block is freed, because the size is read from the block itself.
  if (p != nullptr) live_bytes -= malloc_usable_size(p);
}

// A fixed linear congruential sequence, so every run reads the same data.
struct Sequence {
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  std::size_t next(std::size_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift keeps the top 31 of 64 bits, the better mixed ones; bound must not be 0.
    return static_cast<std::size_t>((state >> 33) % bound);
  }
};

const char* const FIRST[] = {"Анна", "Иван", "Olga", "John", "Мария", "Pedro", "Екатерина", "Li"};
const char* const LAST[] = {"Иванова", "Smith", "Петров", "García", "Кузнецова", "Müller"};
const char* const ORGS[] = {"ООО «Ромашка»", "Acme, Inc.", "ИП Сидоров", "Globex; Sales", ""};
const char* const WORDS[] = {"позвонить", "after", "lunch", "встреча", "в", "офисе", "re:", "Q3"};

std::vector<lumaro::Contact> make_contacts() {
  Sequence seq;
  std::vector<lumaro::Contact> contacts(10000);
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    lumaro::Contact& c = contacts[i];
    c.first_name = FIRST[seq.next(std::size(FIRST))];
    c.last_name = LAST[seq.next(std::size(LAST))];
    c.full_name = c.first_name + " " + c.last_name;
    c.phone = "+7 (9" + std::to_string(10 + seq.next(90)) + ") " +
              std::to_string(100 + seq.next(900)) + "-" + std::to_string(10 + seq.next(90)) + "-" +
              std::to_string(10 + seq.next(90));
    if (seq.next(4) == 0) c.extension = std::to_string(seq.next(1000));
    if (seq.next(3) == 0) c.extra_phones.push_back({"8 800 555-" + std::to_string(1000 + i), ""});
    c.email = "user" + std::to_string(i) + "@example.com";
    c.organization = ORGS[seq.next(std::size(ORGS))];
    // About two contacts in three have no note; the others get 10 to 69 words.
    const std::size_t words = seq.next(3) == 0 ? 10 + seq.next(60) : 0;
    for (std::size_t w = 0; w < words; ++w) {
      // Separators go before each word except the first, so a note has none at either end. About
      // one in eight is a line break.
      if (w) c.note += seq.next(8) == 0 ? "\n" : " ";
      c.note += WORDS[seq.next(std::size(WORDS))];
    }
  }
  return contacts;
}

// Quoted-printable in the vCard 2.1 manner: every non-ASCII byte and "=" encoded, soft line
// breaks before 76 characters.
std::string qp_line(const std::string& head, const std::string& value) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string line = head + ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:";
  // The property name and parameters count towards the line length: for N they take 42 characters,
  // which leaves room for 11 encoded bytes.
  std::size_t column = line.size();
  // Read as unsigned, since with a signed char the test for 0x80 would fail and the shift could
  // give a negative index into HEX.
  for (unsigned char b : value) {
    std::string piece;
    if (b >= 0x80 || b == '=' || b == '\n') {
      piece = {'=', HEX[b >> 4], HEX[b & 15]};
    } else {
      piece = std::string(1, static_cast<char>(b));
    }
    // Stops at 75 so that the closing "=" still fits within 76. At column 72 an encoded byte fits;
    // at 73 it moves whole to the next line, so no escape is split.
    if (column + piece.size() > 75) {
      line += "=\r\n";
      column = 0;
    }
    line += piece;
    column += piece.size();
  }
  return line + "\r\n";
}

std::string make_vcard21(const std::vector<lumaro::Contact>& contacts) {
  std::string text;
  for (const auto& c : contacts) {
    text += "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    text += qp_line("N", c.last_name + ";" + c.first_name + ";;;");
    text += qp_line("FN", c.full_name);
    text +=
        "TEL;CELL;VOICE:" + c.phone + (c.extension.empty() ? "" : " ext. " + c.extension) + "\r\n";
    for (const auto& p : c.extra_phones) text += "TEL;HOME:" + p.phone + "\r\n";
    text += "EMAIL;PREF;INTERNET:" + c.email + "\r\n";
    if (!c.organization.empty()) text += qp_line("ORG", c.organization);
    if (!c.note.empty()) text += qp_line("NOTE", c.note);
    text += "END:VCARD\r\n";
  }
  return text;
}

// `threads` 0: as the conversions read, on as many threads as the file's size and the cores
// allow; 1: on the calling thread alone, whose instructions callgrind counts in full.
void run_parse(benchmark::State& state, const std::string& text, std::size_t threads = 0) {
  std::size_t peak = 0;
  for (auto _ : state) {
    // Starts the peak from the present level; otherwise the highest value of an earlier iteration,
    // or of building the text, would be reported.
    peak_bytes = live_bytes.load();
    const std::size_t before = live_bytes.load();
    auto contacts =
        threads == 0 ? lumaro::parse_vcf(text) : lumaro::parse_vcf(text, std::nullopt, threads);
    benchmark::DoNotOptimize(contacts);
    if (!contacts || contacts->size() != 10000) state.SkipWithError("unexpected parse result");
    // The parsed contacts are still alive here and count towards the peak. They are released at
    // the end of the iteration, so the next one starts from the same level.
    peak = std::max(peak, peak_bytes.load() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_x_input"] = static_cast<double>(peak) / static_cast<double>(text.size());
}

void BM_parse_vcard30(benchmark::State& state) {
  // The library may call a benchmark function several times to settle the iteration count; static
  // builds the text on the first call only.
  static const std::string text = lumaro::write_vcf(make_contacts());
  run_parse(state, text);
}
BENCHMARK(BM_parse_vcard30)->Unit(benchmark::kMillisecond);

void BM_parse_vcard30_one_thread(benchmark::State& state) {
  static const std::string text = lumaro::write_vcf(make_contacts());
  run_parse(state, text, 1);
}
BENCHMARK(BM_parse_vcard30_one_thread)->Unit(benchmark::kMillisecond);

void BM_parse_vcard21_quoted_printable(benchmark::State& state) {
  static const std::string text = make_vcard21(make_contacts());
  run_parse(state, text);
}
BENCHMARK(BM_parse_vcard21_quoted_printable)->Unit(benchmark::kMillisecond);

void BM_parse_vcard21_quoted_printable_one_thread(benchmark::State& state) {
  static const std::string text = make_vcard21(make_contacts());
  run_parse(state, text, 1);
}
BENCHMARK(BM_parse_vcard21_quoted_printable_one_thread)->Unit(benchmark::kMillisecond);

void BM_write_vcf(benchmark::State& state) {
  static const std::vector<lumaro::Contact> contacts = make_contacts();
  std::size_t bytes = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    peak_bytes = live_bytes.load();
    const std::size_t before = live_bytes.load();
    std::string text = lumaro::write_vcf(contacts);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
    // The peak includes the returned text itself, so the ratio to the output size cannot fall
    // below 1.
    peak = std::max(peak, peak_bytes.load() - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["peak_x_output"] = static_cast<double>(peak) / static_cast<double>(bytes);
}
BENCHMARK(BM_write_vcf)->Unit(benchmark::kMillisecond);

}  // namespace

// The replaced global allocation functions feed the peak counter. GCC takes the std::free in
// a replaced operator delete for a mismatch with new, which it is not here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // malloc(0) may return null without having failed, so a zero size asks for one byte and null can
  // only mean failure.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  count_allocation(p);
  return p;
}
void operator delete(void* p) noexcept {
  // A null pointer is ignored both here and by std::free, as delete requires.
  count_release(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  // The compiler may call this sized form instead of the plain one, so it must count too, or
  // live_bytes would only grow. The size argument is not needed, since the block gives its own.
  count_release(p);
  std::free(p);
}
#pragma GCC diagnostic pop
