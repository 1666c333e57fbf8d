// Hostile files end to end: each is read the way a command reads it, in a child process whose
// own resource usage bounds the time and memory the engine may spend on it, and then once more
// through lumaro-cli, which must fail (or succeed) with the right code instead of crashing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table.hpp"
#include "engine/tests/child_usage.hpp"
#include "engine/tests/compound_file_builder.hpp"
#include "engine/text/detect.hpp"
#include "engine/vcf.hpp"
#include "engine/workbook/zip_reader.hpp"

namespace lumaro {
namespace {

using testing::get32;
using testing::set32;

// ---- ZIP packages written byte by byte, with sizes that lie when a case wants them to ----

struct ZipEntry {
  // ZipEntry keeps the stored bytes and the claimed size apart, so a case can overwrite `declared`
  // and leave the data as it is.
  std::string name;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::string data;          // as stored in the archive
  // Taken over the uncompressed content, for stored and deflated entries alike.
  std::uint32_t crc = 0;
  std::uint64_t declared = 0;  // the uncompressed size the headers claim
};

// Method 0 keeps the content unchanged, so the compressed and uncompressed sizes are equal and the
// headers tell the truth unless a case edits the entry.
ZipEntry stored(std::string name, const std::string& content) {
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  return {std::move(name), 0, content, crc, content.size()};
}

// Taking 64 bits lets callers pass a size or offset without a cast. The cast keeps only the low 16
// bits, so 65536 would be written as 0.
void put16(std::string& s, std::uint64_t v) { testing::put16(s, static_cast<std::uint16_t>(v)); }
void put32(std::string& s, std::uint64_t v) { testing::put32(s, static_cast<std::uint32_t>(v)); }

// Each entry's local header and data go straight to `out`, while its central directory record
// gathers in `central`. That directory and the end record follow the last entry, because both need
// offsets known only by then.
std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    // Taken before the local header is appended, because the central record must point at the
    // start of that header.
    const std::size_t offset = out.size();
    // Both header forms come from one lambda, so name, method, CRC and sizes cannot differ between
    // an entry's two records. A false `declared` therefore appears in both.
    auto header = [&](std::string& s, bool is_central) {
      put32(s, is_central ? 0x02014b50 : 0x04034b50);
      if (is_central) put16(s, 20);
      put16(s, 20);
      // No flags: the sizes and CRC stand in the header itself and not in a descriptor after the
      // data.
      put16(s, 0);
      put16(s, e.method);
      put32(s, 0);  // time and date
      put32(s, e.crc);
      // The compressed size is the real length of the data, so a reader still finds the next entry
      // when the uncompressed size below is false.
      put32(s, e.data.size());
      put32(s, e.declared);
      put16(s, e.name.size());
      put16(s, 0);
      if (is_central) {
        // Comment length, disk number, internal and external attributes are zero; the last field
        // is the offset of the local header.
        put16(s, 0), put16(s, 0), put16(s, 0), put32(s, 0), put32(s, offset);
      }
      s += e.name;
    };
    header(out, false);
    out += e.data;
    header(central, true);
  }
  // Measured before the directory is appended, since the end record must give where it starts.
  const std::size_t central_at = out.size();
  out += central;
  put32(out, 0x06054b50);
  // Two disk numbers, then the entry count for this disk and for the whole archive, which are
  // equal in a one-part archive.
  put16(out, 0), put16(out, 0), put16(out, entries.size()), put16(out, entries.size());
  put32(out, central.size()), put32(out, central_at), put16(out, 0);
  return out;
}

// Raw deflate of `head`, `count` MiB of `fill`, then `tail`, built in a few milliseconds: each
// MiB is compressed once after a full flush, which makes its compressed form repeatable.
ZipEntry deflate_bomb(std::string name, const std::string& head, char fill, std::size_t count,
                      const std::string& tail) {
  // The zeroed struct leaves the allocator pointers null, which makes zlib use its own allocation
  // functions.
  z_stream z{};
  // Negative window bits give raw deflate without the zlib header and checksum, the form ZIP
  // method 8 holds. With no checksum at the end, compressing a chunk that is only compared does
  // not disturb the stream.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // The calls share one stream, so each returned piece continues the ones before it. Input must
  // fit in zlib's 32-bit `avail_in`.
  auto compress = [&z](const std::string& in, int flush) {
    std::string out(in.size() / 2 + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::size_t used = 0;
    // A full output buffer means deflate may hold more, so the call is repeated with the same
    // flush until it leaves room to spare.
    do {
      // Growing may move the buffer, which is why `next_out` is worked out again from `used` on
      // each turn.
      if (used == out.size()) out.resize(out.size() * 2);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      z.avail_out = static_cast<uInt>(out.size() - used);
      deflate(&z, flush);
      used = out.size() - z.avail_out;
    } while (z.avail_out == 0);
    out.resize(used);
    return out;
  };
  const std::string chunk(1 << 20, fill);
  // A full flush ends on a byte boundary and drops the history, so the next piece refers to
  // nothing before it.
  std::string data = compress(head, Z_FULL_FLUSH);
  const std::string once = compress(chunk, Z_FULL_FLUSH);
  // The repeated `once` is valid only if the compressed form does not depend on its place in the
  // stream; this second run checks that, and its output is not kept.
  EXPECT_EQ(compress(chunk, Z_FULL_FLUSH), once) << "a flushed chunk does not compress alike twice";
  for (std::size_t i = 1; i < count; ++i) data += once;
  // Z_FINISH writes the final block, without which an inflater would wait for more input.
  data += compress(tail, Z_FINISH);
  deflateEnd(&z);

  auto crc_of = [](const std::string& s) {
    return crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
  };
  uLong crc = crc_of(head);
  // One chunk is hashed once. crc32_combine then works from two checksums and the length of the
  // second part, so no gigabyte of filler has to be hashed.
  const uLong chunk_crc = crc_of(chunk);
  for (std::size_t i = 0; i < count; ++i)
    crc = crc32_combine(crc, chunk_crc, static_cast<z_off_t>(chunk.size()));
  crc = crc32_combine(crc, crc_of(tail), static_cast<z_off_t>(tail.size()));
  const std::uint64_t size = head.size() + count * chunk.size() + tail.size();
  return {std::move(name), 8, std::move(data), static_cast<std::uint32_t>(crc), size};
}

// ---- the packages ----

constexpr const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Leaves both elements open; SHEET_TAIL closes them. Whatever a case puts between them sits inside
// sheetData.
std::string sheet_head() { return std::string("<worksheet xmlns=\"") + MAIN_NS + "\"><sheetData>"; }
const std::string SHEET_TAIL = "</sheetData></worksheet>";

// The sheet's rId1 leads through the relationships part to worksheets/sheet1.xml, relative to xl/.
// A sheet stored under another name would not be found.
std::vector<ZipEntry> xlsx_parts() {
  return {
      stored(
          "xl/workbook.xml",
          std::string("<workbook xmlns=\"") + MAIN_NS +
              "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
              "<sheets><sheet name=\"Contacts\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
      stored(
          "xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
          "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>")};
}

// Takes a finished entry, so a case can pass a deflated sheet or one with a false size; xlsx()
// below covers plain text.
std::string xlsx_with(ZipEntry sheet) {
  auto parts = xlsx_parts();
  parts.push_back(std::move(sheet));
  return make_zip(parts);
}

std::string xlsx(const std::string& sheet) {
  return xlsx_with(stored("xl/worksheets/sheet1.xml", sheet));
}

// `table_body` must be whole table rows, since it is placed directly inside table:table.
std::string ods(const std::string& table_body) {
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:"
      "spreadsheet>"
      "<table:table table:name=\"Contacts\">" +
      table_body + "</table:table></office:spreadsheet></office:body></office:document-content>";
  // OpenDocument packages put an uncompressed mimetype entry first, so the format can be told from
  // the leading bytes.
  return make_zip({stored("mimetype", "application/vnd.oasis.opendocument.spreadsheet"),
                   stored("content.xml", content)});
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A missing file fails the test but does not stop it; the caller goes on with an empty string.
std::string read_data(const std::string& name) {
  std::ifstream in(std::string(LUMARO_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A real XLS file damaged in its compound-file tables. Sector n starts at (n + 1) * 512.
std::string damaged_xls(const std::function<void(std::string&)>& damage) {
  // Read afresh on each call, so one case's damage does not reach another.
  std::string bytes = read_data("workbooks/features-sheetjs.xls");
  damage(bytes);
  return bytes;
}
// Sector 0 starts at byte 512, after the header, and sector 3 at 2048. Widening before the
// addition keeps sector 0xFFFFFFFF from wrapping to 0.
std::size_t sector_offset(std::uint32_t sector) { return (std::size_t{sector} + 1) * 512; }

// ---- reading a case in a child process ----

// What the engine made of a file, in one line: "error <message>" or "ok <summary>".
std::string describe(const Result<Table>& table) {
  if (!table) return "error " + table.error().message();
  // Rows may differ in length, so the widest one gives the columns. Cell lengths are bytes, not
  // characters, and a table without rows reports three zeros.
  std::size_t widest = 0, longest = 0;
  for (const auto& row : table->rows) {
    widest = std::max(widest, row.size());
    for (const auto& cell : row) longest = std::max(longest, cell.size());
  }
  return "ok rows " + std::to_string(table->rows.size()) + ", columns " + std::to_string(widest) +
         ", longest cell " + std::to_string(longest) + " bytes";
}

std::string describe(const Result<std::vector<Contact>>& contacts) {
  if (!contacts) return "error " + contacts.error().message();
  // Only the first contact's note is measured, and that part is left out when there are no
  // contacts.
  std::string out = "ok contacts " + std::to_string(contacts->size());
  if (!contacts->empty())
    out += ", note " + std::to_string(contacts->front().note.size()) + " bytes";
  return out;
}

std::string read_like_a_command(const std::string& file_name, const std::string& bytes) {
  // A vCard is decoded to text first, while read_table gets the raw bytes. The suffix test is
  // case-sensitive.
  if (file_name.ends_with(".vcf")) return describe(parse_vcf(text::decode_text_bytes(bytes)));
  return describe(read_table(file_name, bytes, 0, std::nullopt));
}

// ---- lumaro-cli, which the build makes before this test (LUMARO_CLI is its path) ----

std::filesystem::path cli_path() { return LUMARO_CLI; }

// The default -1 stays when no pipe can be made, and matches neither exit code the test accepts.
struct CliRun {
  int exit_code = -1;
  std::string out;
};

CliRun run_cli(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const std::string exe = cli_path().native();
  const pid_t pid = fork();
  if (pid == 0) {
    // Both streams share the pipe, so `out` holds stdout and stderr as they arrive. The error
    // check below wants the JSON at the very start, so nothing may be printed before it on either
    // one.
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    // execv takes pointers to non-const characters; they point into `exe` and `args`, and a null
    // pointer must end the list.
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  // While the parent holds a write end, the read loop would never see the end of the output.
  close(fds[1]);
  CliRun run;
  char buffer[4096];
  // The pipe is drained before waiting, because a child with more output than the pipe holds would
  // block and never exit.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal becomes 128 plus its number, so a segmentation fault (11) gives 139 and
  // cannot pass for an ordinary error exit of 1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// ---- the cases ----

// The product's ceilings, in the sanitizer build too: the engine's work on these files is
// small enough that neither ASan's slowdown nor its quarantine comes near them.
constexpr long MEMORY_LIMIT_KB = 256 * 1024;

// One table serves both tests: `outcome` and the limits are for the child process, `code` for
// lumaro-cli. `bytes` is a function, so each large input is built only when its case runs.
struct HostileCase {
  const char* name;
  std::string file_name;  // the extension picks the reader, as it does for the commands
  std::function<std::string()> bytes;
  // The whole line describe() gives, compared for equality.
  std::string outcome;
  const char* code;  // lumaro-cli's error code, or nullptr when the file reads
  double cpu_limit = 2;
};

// For example "XLSB", "xl/worksheets/sheet1.bin" and "invalid record size" give "error Excel read
// error: XLSB: xl/worksheets/sheet1.bin: invalid record size".
std::string sheet_error(const char* format, const char* part, const std::string& what) {
  return std::string("error Excel read error: ") + format + ": " + part + ": " + what;
}

const std::string SHEET1 = "xl/worksheets/sheet1.xml";

std::vector<HostileCase> hostile_cases() {
  // Taken from the engine, so the inputs and expected messages follow a change of the limit. The
  // lambda below copies it, since it runs after this function has returned.
  const std::uint64_t cap = workbook::MAX_MEMBER_BYTES;
  const std::size_t cap_mib = static_cast<std::size_t>(cap >> 20);
  return {
      {"ZIP bomb: a sheet inflating to 1.1 GB, its size declared", "bomb.xlsx",
       [] { return xlsx_with(deflate_bomb(SHEET1, sheet_head(), ' ', 1100, SHEET_TAIL)); },
       sheet_error("XLSX", "xl/worksheets/sheet1.xml",
                   "ZIP member inflates past the " + std::to_string(cap) +
                       " bytes a workbook part may hold"),
       "excel_read", 10},
      {"ZIP bomb: a sheet inflating to 1.1 GB, declared as 1000 bytes", "bomb.xlsx",
       [] {
         auto bomb = deflate_bomb(SHEET1, sheet_head(), ' ', 1100, SHEET_TAIL);
         // Only the claim changes, so reading must stop at the declared 1000 bytes, long before
         // the general limit.
         bomb.declared = 1000;
         return xlsx_with(bomb);
       },
       sheet_error("XLSX", "xl/worksheets/sheet1.xml",
                   "ZIP member inflates past its declared 1000 bytes"),
       "excel_read", 10},
      {"ZIP bomb: a sheet inflating past the largest size a member may declare, declared as that",
       "bomb.xlsx",
       [cap, cap_mib] {
         auto bomb = deflate_bomb(SHEET1, sheet_head(), ' ', cap_mib + 64, SHEET_TAIL);
         // A claim equal to the limit is itself acceptable, so the error has to come from the
         // inflated data and name the declared size.
         bomb.declared = cap;
         return xlsx_with(bomb);
       },
       sheet_error("XLSX", "xl/worksheets/sheet1.xml",
                   "ZIP member inflates past its declared " + std::to_string(cap) + " bytes"),
       "excel_read", 10},
      {"a sheet declaring A1:XFD1048576, cells at A1 and XFD1048576", "range.xlsx",
       [] {
         // Two cells span 1048576 rows and 16384 columns, which breaks both limits; the row error
         // is the one expected.
         return xlsx(std::string("<worksheet xmlns=\"") + MAIN_NS +
                     "\"><dimension ref=\"A1:XFD1048576\"/><sheetData>"
                     "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                     "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>" +
                     SHEET_TAIL);
       },
       "error too many rows (maximum 10000)", "too_many_rows"},
      {"a sheet with cells at A1 and XFD1", "wide.xlsx",
       [] {
         // XFD is column 24 * 676 + 6 * 26 + 4 = 16384. With a single row, only the column limit
         // can fail.
         return xlsx(std::string("<worksheet xmlns=\"") + MAIN_NS +
                     "\"><dimension ref=\"A1:XFD1\"/><sheetData>"
                     "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"XFD1\"><v>2</v></c></row>" +
                     SHEET_TAIL);
       },
       "error invalid input: too many columns (maximum 256)", "invalid_input"},
      {"ODS: a row with a value repeated 1048576 times", "rows.xlsx",
       [] {
         return ods(
             "<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell "
             "office:value-type=\"string\"><text:p>Anna</text:p></table:table-cell></"
             "table:table-row>");
       },
       "error too many rows (maximum 10000)", "too_many_rows"},
      {"ODS: a cell with a value repeated over 16384 columns", "columns.xlsx",
       [] {
         return ods(
             "<table:table-row><table:table-cell table:number-columns-repeated=\"16384\" "
             "office:value-type=\"float\" office:value=\"1\"/></table:table-row>");
       },
       "error invalid input: too many columns (maximum 256)", "invalid_input"},
      {"ODS: 1048575 repeated empty rows, then one value", "sparse.xlsx",
       [] {
         // The run of empty rows must not count in full against the row limit: two rows are
         // expected, and "Anna" is the 4-byte cell.
         return ods(
             "<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell "
             "table:number-columns-repeated=\"16384\"/></table:table-row><table:table-row>"
             "<table:table-cell "
             "office:value-type=\"string\"><text:p>Anna</text:p></table:table-cell>"
             "</table:table-row>");
       },
       "ok rows 2, columns 1, longest cell 4 bytes", nullptr},
      {"compound file whose directory chain loops", "loop.xls",
       [] {
         return damaged_xls([](std::string& b) {
           // The header holds the first directory sector at 0x30 and the first allocation table
           // sector at 0x4C. Table entries take 4 bytes, so the entry for sector 2 is at byte 8;
           // making it name its own sector closes the loop. This reaches the right entry only for
           // directory sectors below 128, which the first table sector covers.
           const std::uint32_t dir = get32(b, 0x30);
           set32(b, sector_offset(get32(b, 0x4C)) + 4 * dir, dir);
         });
       },
       "error Excel read error: Cannot detect file format", "excel_read"},
      {"compound file whose directory lies outside the file", "outside.xls",
       [] { return damaged_xls([](std::string& b) { set32(b, 0x30, 0x00FFFFF0); }); },
       "error Excel read error: Cannot detect file format", "excel_read"},
      {"XLSB record claiming 2 GB", "record.xlsx",
       [] { return read_data("hostile/record-2gb.xlsb"); },
       sheet_error("XLSB", "xl/worksheets/sheet1.bin", "invalid record size"), "excel_read"},
      {"XLSB record claiming 256 MB", "record.xlsx",
       [] { return read_data("hostile/record-256mb.xlsb"); },
       sheet_error("XLSB", "xl/worksheets/sheet1.bin",
                   "record type 148 at offset 3 claims 268435455 bytes, but only 16 remain"),
       "excel_read"},
      {"XML nested 100000 elements deep", "deep.xlsx",
       [] {
         // Every element is closed again, so the XML is well formed and only its depth can be
         // refused.
         return xlsx(sheet_head() + repeat("<a>", 100000) + repeat("</a>", 100000) + SHEET_TAIL);
       },
       sheet_error("XLSX", "xl/worksheets/sheet1.xml",
                   "XML parse error at line 1: elements nested deeper than 256"),
       "excel_read"},
      {"XML entity expansion (billion laughs)", "laughs.xlsx",
       [] {
         std::string dtd = "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY l0 \"lol\">";
         // Each entity holds ten of the one before, so l9 would expand to 10^9 copies of "lol",
         // about 3 GB. The expected error names the DOCTYPE, so nothing may be expanded first.
         for (int i = 1; i <= 9; ++i) {
           dtd += "<!ENTITY l" + std::to_string(i) + " \"" +
                  repeat("&l" + std::to_string(i - 1) + ";", 10) + "\">";
         }
         return xlsx(dtd + "]><worksheet xmlns=\"" + MAIN_NS +
                     "\"><sheetData><row><c t=\"inlineStr\"><is><t>&l9;</t></is></c></row>" +
                     SHEET_TAIL);
       },
       sheet_error("XLSX", "xl/worksheets/sheet1.xml",
                   "XML parse error at line 1: a DOCTYPE declaration is not allowed"),
       "excel_read"},
      {"vCard with a note folded over 10000 lines", "folded.vcf",
       [] {
         // The leading space marks a continuation line. Unfolded, the note has 5 + 9,900,000
         // bytes, of which 5000 are expected to remain.
         return "BEGIN:VCARD\r\nFN:Anna\r\nNOTE:start\r\n" +
                repeat(" " + std::string(990, 'n') + "\r\n", 10000) + "END:VCARD\r\n";
       },
       "ok contacts 1, note 5000 bytes", nullptr},
      {"vCard with a note joined over 10000 quoted-printable soft breaks", "soft.vcf",
       [] {
         // Each "=" at a line end joins the next line, giving 700,000 bytes before "end"; that
         // last line has no "=" and closes the note.
         return "BEGIN:VCARD\r\nFN:Anna\r\nNOTE;ENCODING=QUOTED-PRINTABLE:" +
                repeat(std::string(70, 'q') + "=\r\n", 10000) + "end\r\nEND:VCARD\r\n";
       },
       "ok contacts 1, note 5000 bytes", nullptr},
      {"CSV of one 20 MB unclosed quote", "quote.csv",
       [] { return "\"" + std::string(20 << 20, 'x'); },
       "ok rows 2, columns 1, longest cell 5000 bytes", nullptr},
  };
}

TEST(hostile_files, end_in_the_prescribed_error_or_a_sound_result_within_the_bounds) {
  for (const auto& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    // Built before the child starts, so making a bomb is not part of the reading being measured.
    const std::string bytes = c.bytes();
    const auto usage =
        testing::run_in_child([&] { return read_like_a_command(c.file_name, bytes); });
    EXPECT_EQ(usage.outcome, c.outcome);
    EXPECT_LT(usage.cpu_seconds, c.cpu_limit);
    EXPECT_LT(usage.memory_kb, MEMORY_LIMIT_KB);
    std::printf("[ hostile  ] %-72s %6.2f s CPU %7ld KB more\n", c.name, usage.cpu_seconds,
                std::max(usage.memory_kb, 0L));
  }
}

TEST(hostile_files, lumaro_cli_reports_each_with_its_code_instead_of_crashing) {
  // Without the program each case would fail in turn with 127; one failure here says why.
  ASSERT_TRUE(std::filesystem::exists(cli_path())) << cli_path();
  // One directory per run, so that suites of two checkouts running at once keep their files.
  const auto dir =
      std::filesystem::path(::testing::TempDir()) / ("lumaro-hostile-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.file_name;
    {
      // The inner block closes the stream, so the file is complete before the program opens it.
      // Several cases share a file name, hence the truncation.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.bytes();
    }
    const CliRun run = run_cli({"inspect", path.native(), "--json"});
    if (c.code == nullptr) {
      EXPECT_EQ(run.exit_code, 0) << run.out;
      EXPECT_NE(run.out.find("\"direction\":"), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.exit_code, 1) << run.out;
      // rfind from position 0 is a prefix test. The message text is left to the test above, which
      // compares it in full.
      EXPECT_EQ(run.out.rfind("{\"code\":\"" + std::string(c.code) + "\",\"message\":\"", 0), 0u)
          << run.out;
    }
    std::filesystem::remove(path);
  }
  std::filesystem::remove(dir);
}

}  // namespace
}  // namespace lumaro
