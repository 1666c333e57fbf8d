// XML parts of a 10,000-contact workbook read by our tokenizer and by expat, in MB/s: the
// worksheet (cells referring to shared strings, as Excel writes it), the shared strings and an
// ODS content.xml (as LibreOffice writes it). The handler does what the readers do at least:
// looks at one attribute of each element and takes the text.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "engine/workbook/xml_stream.hpp"

namespace {

using lumaro::workbook::XmlAttributes;
using lumaro::workbook::XmlHandler;
using lumaro::workbook::XmlName;
using lumaro::workbook::XmlStream;

// Also written out as literals below: H10000 in the worksheet's dimension, and 80000 (10000 * 8)
// in the shared strings' counts. Change them together.
constexpr int CONTACTS = 10000;
// The letters A to H, the row's spans="1:8", the ODS column repeat of 8 and the eight branches of
// field() all rest on this number.
constexpr int COLUMNS = 8;

// The text of column `col` of contact `i`: names in Cyrillic and Latin, phones, addresses.
std::string field(int i, int col) {
  // The lists have 6 and 5 entries, which share no factor, so a given and family name pair comes
  // back only after 30 contacts.
  static const char* const given[] = {"Иван", "Мария", "John", "Ольга", "Peter", "Анна"};
  static const char* const family[] = {"Петров", "Smith", "Иванова", "Müller", "Кузнецов"};
  switch (col) {
    case 0:
      return given[i % 6];
    case 1:
      return family[i % 5];
    case 2:
      // The product is at most 9999 * 7919 = 79182081, which fits an int. The remainder plus
      // 1000000 has seven digits for each contact: contact 1 gets 1007919.
      return "+7 (916) " + std::to_string(1000000 + i * 7919 % 9000000);
    case 3:
      return "user" + std::to_string(i) + "@example.com";
    case 4:
      return "ООО «Ромашка» " + std::to_string(i % 97);
    case 5:
      return "ул. Ленина, д. " + std::to_string(i % 300) + ", кв. " + std::to_string(i % 90);
    case 6:
      // Years run from 1950 to 2009, months from 01 to 09 and days from 10 to 19, so each text is
      // a real date. Contact 25 gives 1975-08-15.
      return std::to_string(1950 + i % 60) + "-0" + std::to_string(1 + i % 9) + "-1" +
             std::to_string(i % 10);
    default:
      // The ampersand gives escaped() something to replace and makes the tokenizers decode an
      // entity in one cell of each row.
      return "note " + std::to_string(i) + " & more";
  }
}

// Replaces only the ampersand, which is enough for field(): its texts hold no "<". Going byte by
// byte does not break the Cyrillic text, since no byte of a multi-byte UTF-8 character equals "&".
std::string escaped(const std::string& s) {
  std::string out;
  for (const char c : s) out += c == '&' ? std::string("&amp;") : std::string(1, c);
  return out;
}

std::string column_letter(int col) { return std::string(1, static_cast<char>('A' + col)); }

const std::string& worksheet() {
  // The lambda runs on the first call only. Later calls return the same string, so the view that
  // read_part keeps stays valid and both readers get identical bytes.
  static const std::string xml = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<dimension ref=\"A1:H10000\"/><sheetData>";
    for (int i = 0; i < CONTACTS; ++i) {
      const std::string row = std::to_string(i + 1);
      s += "<row r=\"" + row + "\" spans=\"1:8\">";
      for (int col = 0; col < COLUMNS; ++col) {
        // The cell holds an index, not text: i * COLUMNS + col is the place of field(i, col) in
        // the order shared_strings() writes them. Contact 2, column 3 is cell D3 with index 19.
        s += "<c r=\"" + column_letter(col) + row + "\" t=\"s\"><v>" +
             std::to_string(i * COLUMNS + col) + "</v></c>";
      }
      s += "</row>";
    }
    return s + "</sheetData></worksheet>";
  }();
  return xml;
}

const std::string& shared_strings() {
  static const std::string xml = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<sst "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"80000\" "
        "uniqueCount=\"80000\">";
    for (int i = 0; i < CONTACTS; ++i) {
      // Repeated texts are not merged. Each cell has an entry of its own, which keeps the indexes
      // in worksheet() simple and makes count and uniqueCount equal.
      for (int col = 0; col < COLUMNS; ++col) s += "<si><t>" + escaped(field(i, col)) + "</t></si>";
    }
    return s + "</sst>";
  }();
  return xml;
}

const std::string& ods_content() {
  static const std::string xml = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
        "office:version=\"1.3\"><office:body><office:spreadsheet><table:table "
        "table:name=\"Contacts\" table:style-name=\"ta1\"><table:table-column "
        "table:style-name=\"co1\" table:number-columns-repeated=\"8\" "
        "table:default-cell-style-name=\"Default\"/>";
    for (int i = 0; i < CONTACTS; ++i) {
      s += "<table:table-row table:style-name=\"ro1\">";
      for (int col = 0; col < COLUMNS; ++col) {
        s += "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\">"
             "<text:p>" +
             escaped(field(i, col)) + "</text:p></table:table-cell>";
      }
      s += "</table:table-row>";
    }
    return s + "</table:table></office:spreadsheet></office:body></office:document-content>";
  }();
  return xml;
}

// Adds up the sizes of what it is handed. The sum gives the parse a result that can be kept from
// being optimised away, without the cost of copying any text.
class Taker final : public XmlHandler {
 public:
  std::size_t seen = 0;
  void start(XmlStream&, const XmlName& name, const XmlAttributes& attributes) override {
    seen += name.local.size();
    // Rows and cells of the worksheet carry an unprefixed r. The elements of the other two parts
    // have none, so there the lookup is timed as a miss.
    if (auto r = attributes.get("", "r")) seen += r->size();
  }
  void end(XmlStream&, const XmlName& name) override { seen += name.ns.size(); }
  void text(XmlStream&, std::string_view chars) override { seen += chars.size(); }
};

// Fed in the 64 KiB pieces the ZIP reader hands out.
void read_part(benchmark::State& state, const std::string& (*part)(), XmlStream::Reader reader) {
  // Fetched before the timed loop, because the first call for a part also generates it.
  const std::string_view xml = part();
  constexpr std::size_t CHUNK = 64 << 10;
  for (auto _ : state) {
    Taker taker;
    XmlStream stream(taker, reader);
    for (std::size_t at = 0; at < xml.size(); at += CHUNK) {
      const auto piece = xml.substr(at, CHUNK);
      // The second argument marks the last piece. For 150000 bytes the pieces start at 0, 65536
      // and 131072, and the last is 18928 long, which reaches the end. A length that is an exact
      // multiple of CHUNK ends on a full piece, with no empty one after it.
      if (!stream.feed(piece, at + piece.size() == xml.size())) {
        state.SkipWithError("the part does not parse");
        return;
      }
    }
    benchmark::DoNotOptimize(taker.seen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
  state.counters["part_KB"] = static_cast<double>(xml.size()) / 1024.0;
}

// Each part is registered once per reader over the same text, so the two figures of a pair differ
// by the tokenizer alone.
BENCHMARK_CAPTURE(read_part, worksheet_own, worksheet, XmlStream::Reader::Own)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_part, worksheet_expat, worksheet, XmlStream::Reader::Expat)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_part, shared_strings_own, shared_strings, XmlStream::Reader::Own)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_part, shared_strings_expat, shared_strings, XmlStream::Reader::Expat)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_part, ods_content_own, ods_content, XmlStream::Reader::Own)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_part, ods_content_expat, ods_content, XmlStream::Reader::Expat)
    ->Unit(benchmark::kMillisecond);

}  // namespace
