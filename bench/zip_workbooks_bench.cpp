// Reading a 5,000-row, 10-column sheet from the producer fixtures, open included.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "bench/workbook_fixture.hpp"
#include "engine/tests/zip_fixture.hpp"
#include "engine/workbook/workbook.hpp"

namespace {

using lumaro::workbook::open_ods;
using lumaro::workbook::open_xlsb;
using lumaro::workbook::open_xlsx;

using lumaro::bench::workbook_fixture;

// The peak belongs to the process, not to one benchmark: a case run after a larger one repeats the
// larger figure. Run a case alone to learn its own.
double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Takes the opening function as an argument, so the three formats share one loop. Any error here
// stops the benchmark, unlike in read_hostile, since these fixtures are meant to be readable.
template <class Open>
void read_sheet(benchmark::State& state, const std::string& name, Open open) {
  const std::string bytes = workbook_fixture(name);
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
    // Counts places in the grid, not filled cells: 5,000 rows of width 10 give 50000. The figure
    // from the last pass is reported, so a short read shows up beside its time.
    cells = range->rows.size() * range->width;
    benchmark::DoNotOptimize(range->rows.data());
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_xlsx_5000x10(benchmark::State& state) {
  read_sheet(state, "bench-libreoffice.xlsx", open_xlsx);
}
void BM_xlsb_5000x10(benchmark::State& state) {
  read_sheet(state, "bench-sheetjs.xlsb", open_xlsb);
}
void BM_ods_5000x10(benchmark::State& state) {
  read_sheet(state, "bench-libreoffice.ods", open_ods);
}

BENCHMARK(BM_xlsx_5000x10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xlsb_5000x10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ods_5000x10)->Unit(benchmark::kMillisecond);

// ---- hostile files: each must end (an error or a small range) within 2 s and 256 MB, or
// 10 s when a member really inflates to a gigabyte ----

using lumaro::workbook::fixture::make_zip;
using lumaro::workbook::fixture::Member;
using lumaro::workbook::fixture::repeat_bomb;

// Must stay above SHEET_HEAD, which is built from it: strings at namespace scope are initialised
// in the order they are written. The benchmark bodies run later, when all of them are ready.
const std::string MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string SHEET_HEAD = "<worksheet xmlns=\"" + MAIN + "\"><sheetData>";
const std::string SHEET_TAIL = "</sheetData></worksheet>";

// The two parts that lead to a sheet: the workbook names rId1, and the relationship resolves it to
// worksheets/sheet1.xml, relative to xl/. The sheet member must therefore be called
// xl/worksheets/sheet1.xml, or the case would test a missing part instead.
std::vector<Member> xlsx_frame() {
  return {{"xl/workbook.xml",
           "<workbook xmlns=\"" + MAIN +
               "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
          {"xl/_rels/workbook.xml.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"}};
}

std::string xlsx_with(Member sheet) {
  auto members = xlsx_frame();
  members.push_back(std::move(sheet));
  return make_zip(members);
}

// The rows are spliced in unescaped, so they must be well-formed and use only the prefixes office,
// table and text, which the root declares. The mimetype member comes first, where the ODF package
// format expects it.
std::string ods_with(const std::string& rows) {
  return make_zip(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
       {"content.xml",
        "<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
        "<office:spreadsheet><table:table table:name=\"S\">" +
            rows + "</table:table></office:spreadsheet></office:body></office:document-content>"}});
}

// An error is an accepted outcome here: it becomes the label instead of failing the run. The time
// and peak_rss_MB reported are what the limits above are to be held against.
template <class Open>
void read_hostile(benchmark::State& state, const std::string& bytes, Open open) {
  std::string outcome;
  for (auto _ : state) {
    auto book = open(bytes);
    if (!book) {
      outcome = book.error().message();
      continue;
    }
    auto range = (*book)->read_range(0, lumaro::workbook::RangeLimits{});
    outcome = range ? std::to_string(range->rows.size()) + " rows" : range.error().message();
  }
  // Cut to 90 bytes to keep a long error message from stretching the results table.
  state.SetLabel(outcome.substr(0, 90));
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

// Two cells at opposite corners of the largest sheet. A reader that allocated the rectangle
// between them would need 1048576 * 16384 = 17179869184 places for a file of a few hundred bytes.
void BM_hostile_xlsx_far_corners(benchmark::State& state) {
  read_hostile(state,
               xlsx_with({"xl/worksheets/sheet1.xml",
                          SHEET_HEAD +
                              "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\">"
                              "<c r=\"XFD1048576\"><v>2</v></c></row>" +
                              SHEET_TAIL}),
               open_xlsx);
}

void BM_hostile_xlsx_bomb_lying_header(benchmark::State& state) {
  auto bomb = repeat_bomb("xl/worksheets/sheet1.xml", SHEET_HEAD, " ", 4000, SHEET_TAIL);
  // Overwritten after the member is built, so that the declared size contradicts the content. The
  // repeat count above is four times the one the gigabyte cases pass.
  bomb.declared = 1000;
  read_hostile(state, xlsx_with(std::move(bomb)), open_xlsx);
}

// The only row comes after the filler, so a reader has to get through all the white space before
// it finds anything. Neither row nor cell has an r attribute, which leaves their position to be
// counted.
void BM_hostile_xlsx_gigabyte_of_spaces(benchmark::State& state) {
  read_hostile(state,
               xlsx_with(repeat_bomb("xl/worksheets/sheet1.xml", SHEET_HEAD, " ", 1000,
                                     "<row><c><v>1</v></c></row>" + SHEET_TAIL)),
               open_xlsx);
}

// Each repeated cell names A1. The references cover a single place however many cells arrive, so
// memory that grows here grows with the input and not with the sheet.
void BM_hostile_xlsx_gigabyte_of_one_cell(benchmark::State& state) {
  read_hostile(state,
               xlsx_with(repeat_bomb("xl/worksheets/sheet1.xml", SHEET_HEAD + "<row r=\"1\">",
                                     "<c r=\"A1\"><v>1</v></c>", 1000, "</row>" + SHEET_TAIL)),
               open_xlsx);
}

// A row of 6 bytes with no number and no cells. The 1048576 rows a sheet may have take up only
// 6291456 bytes of this, so the filler runs far past the row limit.
void BM_hostile_xlsx_gigabyte_of_empty_rows(benchmark::State& state) {
  read_hostile(
      state,
      xlsx_with(repeat_bomb("xl/worksheets/sheet1.xml", SHEET_HEAD, "<row/>", 1000, SHEET_TAIL)),
      open_xlsx);
}

// One row element stands for 1048576 rows of text, so the size of the file says nothing about the
// size of the result.
void BM_hostile_ods_repeated_rows(benchmark::State& state) {
  read_hostile(
      state,
      ods_with(
          "<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell "
          "office:value-type=\"string\"><text:p>x</text:p></table:table-cell></table:table-row>"),
      open_ods);
}

// The first row element stands for 5000 * 16384 = 81920000 filled cells. The second adds 1048576
// rows without any value, which takes the total to 1053576, beyond the rows a sheet can have.
void BM_hostile_ods_repeated_wide_cells(benchmark::State& state) {
  read_hostile(state,
               ods_with("<table:table-row table:number-rows-repeated=\"5000\"><table:table-cell "
                        "table:number-columns-repeated=\"16384\" office:value-type=\"float\" "
                        "office:value=\"1\"/></table:table-row>"
                        "<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell "
                        "table:number-columns-repeated=\"16384\"/></table:table-row>"),
               open_ods);
}

// One pass per case: the library would otherwise repeat the quick ones until it had enough time
// for an average, and these are judged on a single read.
BENCHMARK(BM_hostile_xlsx_far_corners)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hostile_xlsx_bomb_lying_header)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hostile_xlsx_gigabyte_of_spaces)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hostile_xlsx_gigabyte_of_one_cell)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hostile_xlsx_gigabyte_of_empty_rows)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hostile_ods_repeated_rows)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hostile_ods_repeated_wide_cells)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
