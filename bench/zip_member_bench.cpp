// Inflating the largest member of each format's benchmark workbook: through the reader (the
// whole-member path), and the same deflate stream by zlib and by libdeflate alone, for the
// choice between them. Bytes per second count inflated bytes. Also opening each workbook's
// directory and finding every member, by our own reader and by libzip.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bench/workbook_fixture.hpp"
#include "engine/workbook/zip_reader.hpp"

namespace {

using lumaro::bench::workbook_fixture;

struct Payload {
  // The whole workbook file, kept beside the extracted stream because through_reader opens it
  // afresh on each pass.
  std::string package;
  std::string deflated;  // the member's raw deflate stream
  std::size_t size = 0;  // inflated
};

// The member's bytes as stored, read with libzip itself.
Payload payload(const std::string& file, const char* member) {
  Payload p{workbook_fixture(file), {}, 0};
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads straight from p.package, which therefore
  // has to stay unchanged until the archive is discarded below.
  zip_source_t* source = zip_source_buffer_create(p.package.data(), p.package.size(), 0, &error);
  zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) throw std::runtime_error(file + " is not a ZIP archive");
  zip_stat_t stat;
  const zip_int64_t index = zip_name_locate(archive, member, 0);
  if (index < 0 || zip_stat_index(archive, index, 0, &stat) != 0)
    throw std::runtime_error(std::string("no member ") + member);
  // Both sizes come from the archive's own record of the member. The buffer takes exactly the
  // stored bytes, and the inflated size later serves by_libdeflate as its output size.
  p.deflated.resize(stat.comp_size);
  p.size = stat.size;
  // ZIP_FL_COMPRESSED makes libzip hand over the stored bytes without inflating them, which is the
  // input the two bare libraries need.
  zip_file_t* raw = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
  const zip_int64_t got = raw != nullptr ? zip_fread(raw, p.deflated.data(), stat.comp_size) : -1;
  if (raw != nullptr) zip_fclose(raw);
  // Discarding closes the archive without writing and releases the source. The length test comes
  // after it, so a short read throws with both handles already closed.
  zip_discard(archive);
  if (got != static_cast<zip_int64_t>(stat.comp_size)) throw std::runtime_error("short read");
  return p;
}

// Times the opening of the archive and the lookup of the member along with the inflating, on every
// pass.
void through_reader(benchmark::State& state, const char* file, const char* member) {
  const Payload p = payload(file, member);
  for (auto _ : state) {
    auto archive = lumaro::workbook::ZipArchive::open(p.package);
    // A failed step yields an empty or error value for the next one, so the single test below
    // catches a bad archive, an absent member and a failed read alike.
    auto index = archive ? archive->find(member) : std::nullopt;
    auto read = index ? archive->open_member(*index) : lumaro::Error::excel_read("no member");
    if (!read || !read->drain()) {
      state.SkipWithError("the member does not read");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size));
}

void by_zlib(benchmark::State& state, const char* file, const char* member) {
  const Payload p = payload(file, member);
  // One 64 KiB buffer is refilled for the whole member. The output is summed and dropped, never
  // gathered, so no large allocation enters the timing.
  std::vector<unsigned char> chunk(64 * 1024);
  for (auto _ : state) {
    z_stream z{};
    // Negative window bits mean raw deflate without a zlib header or trailer, which is how ZIP
    // stores members; 15 allows the full 32 KiB window.
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.deflated.data()));
    z.avail_in = static_cast<uInt>(p.deflated.size());
    uLong crc = crc32(0, nullptr, 0);
    int status = Z_OK;
    // inflate returns Z_OK while there is more to do. Z_STREAM_END or an error code ends the loop.
    while (status == Z_OK) {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      status = inflate(&z, Z_NO_FLUSH);
      // avail_out is the room left over, so the difference is what this call produced: with 1000
      // left, 64536 bytes are summed. The last chunk is usually a partial one.
      crc = crc32(crc, chunk.data(), static_cast<uInt>(chunk.size() - z.avail_out));
    }
    inflateEnd(&z);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size));
}

void by_libdeflate(benchmark::State& state, const char* file, const char* member) {
  const Payload p = payload(file, member);
  // libdeflate inflates in one call and needs room for the whole result, hence the size taken from
  // the archive. Buffer and decompressor are made once, outside the timing, while by_zlib sets up
  // its stream on each pass.
  std::string out(p.size, '\0');
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    std::size_t size = 0;
    // size receives the number of bytes really written, so the checksum covers those and not the
    // whole buffer.
    libdeflate_deflate_decompress(decompressor, p.deflated.data(), p.deflated.size(), out.data(),
                                  out.size(), &size);
    benchmark::DoNotOptimize(libdeflate_crc32(0, out.data(), size));
  }
  libdeflate_free_decompressor(decompressor);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size));
}

// Opens the archive and looks up every member by name, as the readers do for their parts.
void open_directory(benchmark::State& state, const char* file, bool by_library) {
  using lumaro::workbook::ZipArchive;
  const std::string package = workbook_fixture(file);
  std::vector<std::string> names;
  {
    // The names are gathered once, by our own reader in both variants, so that both look up the
    // same list. The scope closes this archive before the timing starts.
    auto archive = ZipArchive::open(package);
    for (std::uint64_t i = 0; archive && i < archive->entries(); ++i) {
      if (auto member = archive->open_member(i)) names.push_back(member->name());
    }
  }
  for (auto _ : state) {
    auto archive = by_library ? ZipArchive::open_with_library(package) : ZipArchive::open(package);
    // Checks which reader did the work, so that a time is never booked under the other reader's
    // label.
    if (!archive || archive->read_by_library() != by_library) {
      state.SkipWithError("the archive does not open as asked");
      return;
    }
    for (const auto& name : names) benchmark::DoNotOptimize(archive->find(name));
  }
  // Each pass does this many lookups; without it the times of different workbooks cannot be
  // compared.
  state.counters["members"] = static_cast<double>(names.size());
}

// Pastes the label into two names, such as xlsx_ours and xlsx_libzip, that differ only in the last
// argument. Microseconds suit it because no member is inflated in the timed loop.
#define DIRECTORY_BENCHMARKS(label, file)                                                      \
  BENCHMARK_CAPTURE(open_directory, label##_ours, file, false)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(open_directory, label##_libzip, file, true)->Unit(benchmark::kMicrosecond);

DIRECTORY_BENCHMARKS(xlsx, "bench-libreoffice.xlsx")
DIRECTORY_BENCHMARKS(ods, "bench-libreoffice.ods")
DIRECTORY_BENCHMARKS(xlsb, "bench-sheetjs.xlsb")

#define MEMBER_BENCHMARKS(label, file, member)                                           \
  BENCHMARK_CAPTURE(through_reader, label, file, member)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(by_zlib, label, file, member)->Unit(benchmark::kMillisecond);        \
  BENCHMARK_CAPTURE(by_libdeflate, label, file, member)->Unit(benchmark::kMillisecond);

MEMBER_BENCHMARKS(xlsx_sheet, "bench-libreoffice.xlsx", "xl/worksheets/sheet1.xml")
MEMBER_BENCHMARKS(xlsx_shared_strings, "bench-libreoffice.xlsx", "xl/sharedStrings.xml")
MEMBER_BENCHMARKS(ods_content, "bench-libreoffice.ods", "content.xml")
MEMBER_BENCHMARKS(xlsb_sheet, "bench-sheetjs.xlsb", "xl/worksheets/sheet1.bin")

}  // namespace
