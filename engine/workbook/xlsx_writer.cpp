/*
 * Builds a text-only XLSX workbook in memory and returns the package as a string. Cells are
 * collected per sheet as row, column and an index into one string table shared by the sheets, so a
 * repeated text is stored, measured and written once. The sheet index that add_worksheet returns
 * addresses the later calls; freezing and fitting merely set flags. finish does the rest: it
 * orders sheets written out of order, measures texts, generates the XML parts and hands them to
 * ZipWriter. Part names, relationship ids and string indices are numbered separately in several
 * functions and must stay in step.
 */
#include "engine/workbook/xlsx_writer.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/cell_ref.hpp"
#include "engine/cores.hpp"
#include "engine/text/unicode.hpp"
#include "engine/workbook/zip_writer.hpp"

namespace lumaro::workbook {
namespace {

// Compared with text::char_count, not with the byte length, so a name in a multi-byte script is
// not cut short by its encoding.
constexpr std::size_t MAX_SHEET_NAME_CHARS = 31;

// Advance widths of Calibri (metric-compatible Carlito), in units of 1/2048 em.
constexpr std::uint16_t ASCII_WIDTHS[95] = {
    463,  667,  821,  1020, 1038, 1464, 1397, 452,  621,  621,  1020, 1020, 511,  627,  517,  791,
    1038, 1038, 1038, 1038, 1038, 1038, 1038, 1038, 1038, 1038, 548,  548,  1020, 1020, 1020, 949,
    1831, 1185, 1114, 1092, 1260, 1000, 941,  1292, 1276, 516,  653,  1064, 861,  1751, 1322, 1356,
    1058, 1378, 1112, 941,  998,  1314, 1162, 1822, 1063, 998,  959,  628,  791,  628,  1020, 1020,
    596,  981,  1076, 866,  1076, 1019, 625,  964,  1076, 470,  490,  931,  470,  1636, 1076, 1080,
    1076, 1076, 714,  801,  686,  1076, 925,  1464, 887,  927,  809,  644,  943,  644,  1020,
};
// Covers U+00A0 to U+017F, so index 0 is U+00A0 and the 224 entries end at U+017F. The soft hyphen
// U+00AD, index 13, has width 0.
constexpr std::uint16_t LATIN_WIDTHS[224] = {
    463,  667,  1020, 1038, 1020, 1038, 1020, 1020, 804,  1709, 824,  1049, 1020, 0,    1038, 807,
    694,  1020, 688,  685,  598,  1126, 1200, 517,  629,  504,  865,  1049, 1303, 1375, 1383, 949,
    1185, 1185, 1185, 1185, 1185, 1185, 1563, 1092, 1000, 1000, 1000, 1000, 516,  516,  516,  516,
    1279, 1322, 1356, 1356, 1356, 1356, 1356, 1020, 1359, 1314, 1314, 1314, 1314, 998,  1058, 1080,
    981,  981,  981,  981,  981,  981,  1583, 866,  1019, 1019, 1019, 1019, 470,  470,  470,  470,
    1076, 1076, 1080, 1080, 1080, 1080, 1080, 1020, 1084, 1076, 1076, 1076, 1076, 927,  1076, 927,
    1185, 981,  1185, 981,  1185, 981,  1092, 866,  1092, 866,  1092, 866,  1092, 866,  1260, 1164,
    1279, 1130, 1000, 1019, 1000, 1019, 1000, 1019, 1000, 1019, 1000, 1019, 1292, 964,  1292, 964,
    1292, 964,  1292, 964,  1276, 1076, 1344, 1091, 516,  470,  516,  470,  516,  470,  516,  470,
    516,  470,  1170, 960,  653,  490,  1064, 931,  931,  861,  470,  861,  470,  866,  540,  1118,
    765,  880,  507,  1322, 1076, 1322, 1076, 1322, 1076, 1186, 1287, 1076, 1356, 1080, 1356, 1080,
    1356, 1080, 1775, 1740, 1112, 714,  1112, 714,  1112, 714,  941,  801,  941,  801,  941,  801,
    941,  801,  998,  686,  998,  708,  998,  700,  1314, 1076, 1314, 1076, 1314, 1076, 1314, 1076,
    1314, 1076, 1314, 1076, 1822, 1464, 998,  927,  998,  959,  809,  959,  809,  959,  809,  497,
};
// Covers U+0400 to U+045F, with index 0 for U+0400.
constexpr std::uint16_t CYRILLIC_WIDTHS[96] = {
    1000, 1000, 1279, 880,  1121, 941,  516,  516,  653,  1786, 1795, 1266, 1112, 1314, 1080, 1269,
    1185, 1101, 1114, 880,  1319, 1000, 1640, 970,  1314, 1314, 1112, 1251, 1751, 1276, 1356, 1273,
    1058, 1092, 998,  1080, 1428, 1063, 1308, 1138, 1778, 1822, 1259, 1560, 1088, 1122, 1800, 1137,
    981,  1091, 981,  708,  1143, 1019, 1411, 866,  1107, 1107, 950,  1045, 1385, 1095, 1080, 1066,
    1076, 866,  793,  927,  1278, 887,  1109, 960,  1492, 1534, 1098, 1364, 962,  907,  1478, 971,
    1019, 1019, 1107, 708,  909,  801,  470,  470,  490,  1538, 1576, 1091, 950,  1107, 927,  1075,
};

// The tables are in these units, so a glyph of 2048 units is one em, or 15 pixels, wide.
constexpr std::uint32_t UNITS_PER_EM = 2048;
// A glyph we have no metrics for is taken as wide as a capital letter, so it never cuts.
constexpr std::uint32_t UNKNOWN_WIDTH = 1400;
// Excel shows 11 pt at 96 dpi with 15 pixels per em; a digit is 7 pixels wide.
constexpr double PIXELS_PER_EM = 15.0;
// Column widths are expressed in digits, so fitted_column_width divides its pixels by this.
constexpr double DIGIT_PIXELS = 7.0;
// Excel's own cell padding (5 px) plus a pixel of slack for hinting.
constexpr double PADDING_PIXELS = 6.0;
// Upper bound of what fitted_column_width returns; a longer line does not widen the column
// further.
constexpr double MAX_COLUMN_WIDTH = 255.0;

// The order of the tests matters: the tables come first, as they answer for common text without an
// ICU lookup. Each range check also keeps the subtraction below it within its table, so a bound
// may only change together with the table size.
std::uint32_t glyph_units(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return ASCII_WIDTHS[c - 0x20];
  if (c >= 0xA0 && c <= 0x17F) return LATIN_WIDTHS[c - 0xA0];
  if (c >= 0x400 && c <= 0x45F) return CYRILLIC_WIDTHS[c - 0x400];
  // Control characters, DEL among them, take no room. U+00A0 and up was already answered by the
  // Latin table.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  // Marks that sit on the character before them add nothing: "e" followed by U+0301 measures the
  // same 1019 units as "e" alone.
  const auto category = u_charType(static_cast<UChar32>(c));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR)
    return 0;
  // East Asian wide and fullwidth characters fill a whole em, 2048 units, which is more than the
  // fallback below would give them.
  const auto east_asian = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
  if (east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH) return UNITS_PER_EM;
  return UNKNOWN_WIDTH;
}

// Gives the failures raised here one error kind; errors from ZipWriter are passed on by finish as
// they come.
Error write_error(std::string description) { return Error::excel_write(std::move(description)); }

// The largest 64-bit value has 20 digits, so the conversion cannot run out of buffer. to_chars
// writes no terminating zero, hence the append by end pointer.
void append_number(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// Pads to four digits, so 0x0D becomes 000D. Callers pass at most 0xFFFF; a larger value would
// print more digits and break the _xHHHH_ form.
void append_hex4(std::string& out, char32_t c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(c));
  out += buffer;
}

// Takes both cases, because the pattern check must catch an escape whichever case its digits are
// in.
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A literal "_xHHHH_" would be decoded by spreadsheet readers as an escaped character.
bool starts_escape_pattern(std::string_view text, std::size_t pos) {
  // The pattern is seven bytes long. The length test has to come first, since it keeps the reads
  // up to pos + 6 inside the text.
  if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_')
    return false;
  // Positions pos + 2 to pos + 5 hold the four digits; a single other character there makes the
  // text an ordinary one.
  for (std::size_t i = pos + 2; i < pos + 6; ++i)
    if (!is_hex_digit(text[i])) return false;
  return true;
}

// The bytes that element text cannot carry as they are; a run of any other byte is copied whole.
constexpr auto TEXT_SPECIAL = [] {
  // Indexed by byte value. Tab and line feed stay unmarked because XML allows them and parsers
  // keep them in element text; carriage return is marked.
  std::array<bool, 256> special{};
  for (int byte = 0; byte < 0x20; ++byte) special[byte] = byte != '\t' && byte != '\n';
  // The loop variable converts to unsigned char because '\xEF' is negative where char is signed
  // and could not serve as an index.
  for (const unsigned char byte : {'&', '<', '>', '_', '\xEF'}) special[byte] = true;
  return special;
}();

// Element text: markup characters as entities; characters that XML 1.0 does not allow, and
// CR (which parsers would fold into LF), in the _xHHHH_ form spreadsheets decode.
void append_escaped_text(std::string& out, std::string_view text) {
  // Each round copies the run of unmarked bytes up to the next marked one and then deals with that
  // single byte. Bytes of multi-byte characters other than 0xEF are unmarked, so such characters
  // pass through unchanged.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t plain = pos;
    while (plain < text.size() && !TEXT_SPECIAL[static_cast<unsigned char>(text[plain])]) ++plain;
    out.append(text.data() + pos, plain - pos);
    pos = plain;
    // The text ended with the plain run, so there is no marked byte left to read.
    if (pos == text.size()) break;
    const char byte = text[pos];
    if (byte == '&') {
      out += "&amp;";
    } else if (byte == '<') {
      out += "&lt;";
    } else if (byte == '>') {
      out += "&gt;";
    } else if (byte == '_') {
      // Escaping just the first underscore is enough to break the pattern: the literal text
      // "_x000D_" is written as "_x005F_x000D_", which decodes back to the seven original
      // characters. An underscore that starts no pattern stays as it is.
      out += starts_escape_pattern(text, pos) ? "_x005F_" : "_";
    } else if (byte == '\xEF') {
      // 0xEF leads the characters U+F000 to U+FFFF, and of these just EF BF BE and EF BF BF need
      // an escape. For the others the lead byte is copied alone and the two bytes after it follow
      // as part of the next plain run.
      if (pos + 2 < text.size() && text[pos + 1] == '\xBF' &&
          (text[pos + 2] == '\xBE' || text[pos + 2] == '\xBF')) {
        // U+FFFE and U+FFFF.
        out += "_x";
        append_hex4(out, text[pos + 2] == '\xBE' ? 0xFFFE : 0xFFFF);
        out += '_';
        // All three bytes are consumed here, so the single step at the end of the loop must be
        // skipped.
        pos += 3;
        continue;
      }
      out += byte;
    } else {
      // The marked bytes left over are control characters below 0x20; a carriage return, for
      // example, becomes _x000D_.
      out += "_x";
      append_hex4(out, static_cast<unsigned char>(byte));
      out += '_';
    }
    ++pos;
  }
}

// Used for sheet names. Unlike element text, an attribute value must also have its quotes
// replaced, or a quote in the name would end the attribute. The _xHHHH_ form is not applied here.
void append_escaped_attribute(std::string& out, std::string_view text) {
  for (const char byte : text) {
    switch (byte) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += byte;
    }
  }
}

// Decides whether a shared string needs xml:space="preserve", without which a reader may trim or
// fold its white space. " a" and "a  b" need it, "a b" does not.
bool needs_space_preserve(std::string_view text) {
  // front and back below require at least one character.
  if (text.empty()) return false;
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (is_space(text.front()) || is_space(text.back())) return true;
  // One pass for a tab, a line feed or two spaces in a row.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t' || c == '\n' || (c == ' ' && i + 1 < text.size() && text[i + 1] == ' '))
      return true;
  }
  // What remains has at most single spaces between other characters.
  return false;
}

constexpr std::string_view XML_HEADER =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Main spreadsheet namespace, shared by the workbook, style, sheet and shared string parts.
constexpr std::string_view MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Bound to the prefix r, which the sheet elements of the workbook part need for their r:id
// attributes.
constexpr std::string_view REL_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Declares the type of each part. The sheet names counted from 1 here must equal those finish
// gives to the package, or a reader will not recognise the sheets.
std::string content_types(std::size_t sheet_count) {
  std::string out(XML_HEADER);
  out +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/"
      ">";
  for (std::size_t i = 1; i <= sheet_count; ++i) {
    out += "<Override PartName=\"/xl/worksheets/sheet";
    append_number(out, i);
    out +=
        ".xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/"
        ">";
  }
  out +=
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/docProps/core.xml\" "
      "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
      "<Override PartName=\"/docProps/app.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
      "</Types>";
  return out;
}

// The entry points of the package. The targets are relative to the package root and must match the
// part names used in finish.
std::string package_rels() {
  std::string out(XML_HEADER);
  out +=
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"xl/workbook.xml\"/>"
      "<Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
      "core-properties\" "
      "Target=\"docProps/core.xml\"/>"
      "<Relationship Id=\"rId3\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "extended-properties\" "
      "Target=\"docProps/app.xml\"/>"
      "</Relationships>";
  return out;
}

std::string core_properties() {
  std::string out(XML_HEADER);
  out +=
      "<cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
      "<dc:creator>Lumaro</dc:creator>"
      "</cp:coreProperties>";
  return out;
}

std::string app_properties() {
  std::string out(XML_HEADER);
  out +=
      "<Properties "
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
      "<Application>Lumaro</Application>"
      "</Properties>";
  return out;
}

// The smallest style sheet Excel accepts: one font (Calibri 11), the two required fills,
// one border and one cell format.
std::string style_sheet() {
  // Cells are written without a style index and so fall on format 0. That format uses Calibri 11,
  // the font the width tables were made for; another font here would make fitted columns wrong.
  std::string out(XML_HEADER);
  out += "<styleSheet xmlns=\"";
  out += MAIN_NS;
  out +=
      "\">"
      "<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
      "<family val=\"2\"/><scheme val=\"minor\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
      "xfId=\"0\"/></cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";
  return out;
}

// Works with any container of names that has size and indexing. The position in names decides the
// tab order, the sheetId and the relationship id, which run from 1: the third name gets sheetId 3
// and rId3.
template <class Names>
std::string workbook_part(const Names& names) {
  std::string out(XML_HEADER);
  out += "<workbook xmlns=\"";
  out += MAIN_NS;
  out += "\" xmlns:r=\"";
  out += REL_NS;
  out += "\"><bookViews><workbookView/></bookViews><sheets>";
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += "<sheet name=\"";
    append_escaped_attribute(out, names[i]);
    out += "\" sheetId=\"";
    append_number(out, i + 1);
    out += "\" r:id=\"rId";
    append_number(out, i + 1);
    out += "\"/>";
  }
  out += "</sheets></workbook>";
  return out;
}

// Sheet n must be rIdn, since workbook_part refers to it by that id. Styles and shared strings
// take the next two ids, so with three sheets they are rId4 and rId5. Targets are relative to the
// xl folder.
std::string workbook_rels(std::size_t sheet_count) {
  std::string out(XML_HEADER);
  out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 1; i <= sheet_count; ++i) {
    out += "<Relationship Id=\"rId";
    append_number(out, i);
    out +=
        "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet";
    append_number(out, i);
    out += ".xml\"/>";
  }
  const auto next = sheet_count + 1;
  out += "<Relationship Id=\"rId";
  append_number(out, next);
  out +=
      "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
      "Target=\"styles.xml\"/>";
  out += "<Relationship Id=\"rId";
  append_number(out, next + 1);
  out +=
      "\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
      "Target=\"sharedStrings.xml\"/>";
  out += "</Relationships>";
  return out;
}

// The fixed pieces of a row and of a text cell in the sheet data.
constexpr std::string_view ROW_OPEN = "<row r=\"";
// Closes the row number's attribute and the opening tag together.
constexpr std::string_view ROW_MID = "\">";
constexpr std::string_view ROW_CLOSE = "</row>";
constexpr std::string_view CELL_OPEN = "<c r=\"";
// The type s tells the reader that the value is an index into the shared strings, not a number.
constexpr std::string_view CELL_MID = "\" t=\"s\"><v>";
constexpr std::string_view CELL_CLOSE = "</v></c>";
// The bytes a cell takes besides its column letters, row digits and string index, 25 in all. Cell
// B12 with string 345 thus takes 25 + 1 + 2 + 3 = 31 bytes.
constexpr std::size_t CELL_FIXED = CELL_OPEN.size() + CELL_MID.size() + CELL_CLOSE.size();

// Must agree with the length to_chars writes, because the sheet data is sized with it. Zero has
// one digit.
std::size_t decimal_digits(std::uint64_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// A column's letters, at most three within a worksheet's 16,384 columns.
struct ColumnName {
  // Not zero-terminated; size says how many characters count.
  char text[4];
  std::size_t size;
};

ColumnName column_name(std::uint32_t col) {
  ColumnName name{};
  std::string letters;
  append_column_letters(letters, col);
  // Limits the copy to the room in text.
  name.size = std::min(letters.size(), sizeof name.text);
  std::memcpy(name.text, letters.data(), name.size);
  return name;
}

// Fewer texts than this are measured, or written as shared strings, and fewer cells written as
// rows, faster than a thread starts.
constexpr std::size_t WIDTH_PIECE_TEXTS = 4096;
// From this many distinct texts on, finish considers a separate thread for the shared strings.
constexpr std::size_t OWN_THREAD_TEXTS = 4096;
constexpr std::size_t ROWS_PIECE_CELLS = 8192;
// Piece size for write_texts, whose pieces validate and hash cells.
constexpr std::size_t CHECK_PIECE_CELLS = 2048;

// Texts are stored in blocks of this size; a longer one gets a block of its own.
constexpr std::size_t TEXT_BLOCK_BYTES = 64 * 1024;

// The hash of the string table: words mixed with a seed of this process, so that texts cannot
// be chosen beforehand to collide. The output never depends on it.
std::uint32_t text_hash(std::string_view text) {
  // Set once, on the first call, and the language makes that initialisation thread-safe, which
  // matters because write_texts hashes on several threads. Hashes kept in the table stay
  // comparable as the seed does not change while the process runs.
  static const std::uint64_t seed = [] {
    int local = 0;
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&local)) ^
           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&text_hash) << 17);
  }();
  constexpr std::uint64_t K = 0x9E3779B97F4A7C15ULL;
  // Copies instead of casting the pointer, as the bytes need not be aligned. n may be at most 8;
  // bytes not filled stay zero.
  const auto load = [](const char* at, std::size_t n) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, n);
    return word;
  };
  const char* bytes = text.data();
  const std::size_t size = text.size();
  // The length goes in first because short texts can give the same last word: "a", "aa" and "aaa"
  // all read as three times the letter a and differ only in size.
  std::uint64_t h = (seed ^ size) * K;
  const auto step = [&h](std::uint64_t word) { h = (std::rotl(h, 23) ^ word) * K; };
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) step(load(bytes + i, 8));
  // The last bytes, read as whole words that may overlap the ones before.
  if (i < size) {
    // With 11 bytes the loop has taken 0 to 7, and this word reads 3 to 10. It stays inside the
    // text because at least eight bytes exist.
    if (size >= 8) {
      step(load(bytes + size - 8, 8));
    } else if (size >= 4) {
      // Two words of four bytes that together cover 4 to 7 bytes; for six bytes they are 0 to 3
      // and 2 to 5.
      step(load(bytes, 4) << 32 | load(bytes + size - 4, 4));
    } else {
      // First, middle and last byte cover each length from 1 to 3; for two bytes the second is
      // simply read twice.
      step(std::uint64_t{static_cast<unsigned char>(bytes[0])} << 16 |
           std::uint64_t{static_cast<unsigned char>(bytes[size / 2])} << 8 |
           static_cast<unsigned char>(bytes[size - 1]));
    }
  }
  // Brings the high bits down before the cut to 32 bits, since the table picks a slot by the low
  // bits alone.
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void append_width(std::string& out, double width) {
  char buffer[32];
  // Twelve significant digits write a fitted width exactly: it is at most 255 and a multiple of
  // 1/256, so it needs up to three digits before the point and eight after it.
  const int length = std::snprintf(buffer, sizeof buffer, "%.12g", width);
  out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

// The callers here pass rows and columns counted from zero, as they are stored in Cell.
std::string cell_reference(std::uint32_t row, std::uint32_t col) { return cell_ref(row, col); }

// Measures the widest line in font units and converts it to Excel's character widths. "12" has
// 2076 units, which is 15.2 pixels, rounded up to 16; with padding 22 pixels, or 3.142857 digits;
// rounded up to 805/256 that gives 3.14453125. Empty text and text without visible width give 0.
double fitted_column_width(std::string_view text) {
  std::uint64_t widest = 0;
  std::uint64_t line = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII and well-formed two-byte characters (Latin, Cyrillic) are decoded here.
    const auto lead = static_cast<unsigned char>(text[pos]);
    char32_t c;
    if (lead < 0x80) {
      c = lead;
      ++pos;
    } else if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < text.size() &&
               (static_cast<unsigned char>(text[pos + 1]) & 0xC0) == 0x80) {
      // Five bits come from the lead byte and six from the next: C3 A9 gives U+00E9. Leads below
      // 0xC2 are left to next_scalar because they could only start overlong forms.
      c = (char32_t{lead} & 0x1F) << 6 | (static_cast<unsigned char>(text[pos + 1]) & 0x3F);
      pos += 2;
    } else {
      // Here the loop depends on next_scalar to move pos forward.
      c = text::next_scalar(text, pos);
    }
    // A line feed closes the current line and has no width itself. The last line ends without one,
    // so it is compared after the loop.
    if (c == U'\n') {
      widest = std::max(widest, line);
      line = 0;
      continue;
    }
    line += glyph_units(c);
  }
  widest = std::max(widest, line);
  // Padding must not be added to nothing; append_column_widths takes 0 as a column to leave alone.
  if (widest == 0) return 0;
  const double pixels = std::ceil(static_cast<double>(widest) * PIXELS_PER_EM / UNITS_PER_EM);
  const double characters = (pixels + PADDING_PIXELS) / DIGIT_PIXELS;
  // Excel keeps widths in 1/256 of a character; round up so nothing is cut.
  const double width = std::ceil(characters * 256.0) / 256.0;
  return std::min(width, MAX_COLUMN_WIDTH);
}

// Checks the name completely before storing it, so a refused name leaves the workbook unchanged.
// The returned index is the one the other methods expect.
Result<std::size_t> XlsxWriter::add_worksheet(std::string_view name) {
  const std::string quoted = "'" + std::string(name) + "'";
  // Comes before the other checks because they count characters and quote the name in their
  // messages.
  if (!text::is_valid_utf8(name)) return write_error("worksheet name is not valid UTF-8");
  const std::size_t chars = text::char_count(name);
  if (chars == 0 || chars > MAX_SHEET_NAME_CHARS)
    return write_error("worksheet name must have 1 to 31 characters: " + quoted);
  if (name.find_first_of(":\\/?*[]") != std::string_view::npos)
    return write_error("worksheet name must not contain : \\ / ? * [ ]: " + quoted);
  // front and back may be read here because the empty name was refused above.
  if (name.front() == '\'' || name.back() == '\'')
    return write_error("worksheet name must not begin or end with an apostrophe: " + quoted);
  // "Data" and "DATA" count as the same name, since Excel does not tell sheet names apart by case.
  // Only ASCII letters are folded.
  const std::string folded = text::ascii_lower(name);
  for (const auto& sheet : sheets_)
    if (text::ascii_lower(sheet.name) == folded)
      return write_error("worksheet name already in use: " + quoted);
  sheets_.push_back(Sheet{std::string(name), {}});
  return sheets_.size() - 1;
}

// Turns a bad index into an error instead of an out-of-range access. The pointer leads into
// sheets_ itself, and the callers here use it at once rather than hold it across another
// add_worksheet.
Result<XlsxWriter::Sheet*> XlsxWriter::sheet_at(std::size_t index) {
  if (index >= sheets_.size()) {
    std::string message = "no worksheet with index ";
    append_number(message, index);
    return write_error(std::move(message));
  }
  return &sheets_[index];
}

Result<void> XlsxWriter::reserve(std::size_t sheet, std::size_t cells) {
  auto target = sheet_at(sheet);
  if (!target) return target.error();
  (*target)->cells.reserve(cells);
  // Assumes the extreme case in which each cell brings a new text; repeated texts need less.
  strings_.reserve(cells);
  return {};
}

// Covers the two lists that run in parallel. The slots and text blocks still grow as texts arrive.
void XlsxWriter::StringTable::reserve(std::size_t count) {
  texts_.reserve(count);
  hashes_.reserve(count);
}

// Copies the text and returns a view of the copy. Each block is a separate heap array, so views
// stay valid when the list of blocks itself is moved to grow.
std::string_view XlsxWriter::StringTable::store(std::string_view text) {
  // Long means more than 16,384 bytes, a quarter of a block.
  if (text.size() > TEXT_BLOCK_BYTES / 4) {
    // A long text gets a block of its own, so the shared block keeps its room.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(blocks_.back().get(), text.data(), text.size());
    return {blocks_.back().get(), text.size()};
  }
  // The rest of the old block is given up. That is less than 16,384 bytes, since the text that did
  // not fit is no longer than that.
  if (room_ < text.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(TEXT_BLOCK_BYTES));
    free_ = blocks_.back().get();
    room_ = TEXT_BLOCK_BYTES;
  }
  std::memcpy(free_, text.data(), text.size());
  const std::string_view stored(free_, text.size());
  free_ += text.size();
  room_ -= text.size();
  return stored;
}

// A slot holds a text's index plus one, and 0 means free. Sizes start at 1024 and double, so they
// remain powers of two, which the mask requires.
void XlsxWriter::StringTable::grow_slots() {
  std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2);
  const std::size_t mask = slots.size() - 1;
  // Texts in the table are distinct, so placing them again takes the kept hashes and no comparison
  // of texts.
  for (std::size_t index = 0; index < texts_.size(); ++index) {
    std::size_t slot = hashes_[index] & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = static_cast<std::uint32_t>(index + 1);
  }
  slots_.swap(slots);
}

std::uint32_t XlsxWriter::StringTable::intern(std::string_view text) {
  return intern(text, text_hash(text));
}

// The hash must be text_hash of the same text; with another one, an equal text would not be found
// and would be stored twice. With 1024 slots the 513th text makes the table double. An index, once
// given, stays valid because texts are only appended.
std::uint32_t XlsxWriter::StringTable::intern(std::string_view text, std::uint32_t hash) {
  // Kept at most half full, so that a probe ends soon at a free slot.
  if ((texts_.size() + 1) * 2 > slots_.size()) grow_slots();
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  // Starts at the slot the hash points to and walks on, wrapping at the end. It ends at the equal
  // text or at a free slot, which then takes the new one.
  for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::uint32_t index = slots_[slot] - 1;
    // Comparing hashes first avoids most comparisons of the text bytes.
    if (hashes_[index] == hash && texts_[index] == text) return index;
  }
  const auto index = static_cast<std::uint32_t>(texts_.size());
  // The view put in the list must be the stored copy, because the caller's text may be gone after
  // this call.
  texts_.push_back(store(text));
  hashes_.push_back(hash);
  slots_[slot] = index + 1;
  return index;
}

Result<void> XlsxWriter::write_text(std::size_t sheet, std::uint32_t row, std::uint32_t col,
                                    std::string_view text) {
  // Looked up without sheet_at's result on the way that every cell takes.
  if (sheet >= sheets_.size()) return sheet_at(sheet).error();
  // Both limits are exclusive as rows and columns count from zero.
  if (row >= XLSX_MAX_ROWS || col >= XLSX_MAX_COLUMNS)
    return write_error("cell outside the worksheet: row " + std::to_string(row) + ", column " +
                       std::to_string(col));
  if (!text::is_valid_utf8(text))
    return write_error("cell text is not valid UTF-8 at " + cell_reference(row, col));
  // A text never has more characters than bytes, so the count is needed just for texts with more
  // bytes than the limit.
  if (text.size() > XLSX_MAX_CELL_CHARS && text::char_count(text) > XLSX_MAX_CELL_CHARS)
    return write_error("cell text longer than 32767 characters at " + cell_reference(row, col));
  // Tested after the other checks, so an empty text in an impossible cell is still refused. It
  // adds no cell and does not clear an earlier write.
  if (text.empty()) return {};
  Sheet& s = sheets_[sheet];
  if (!s.cells.empty()) {
    const Cell& last = s.cells.back();
    // Only a cell strictly after the last one keeps the order. Writing the same cell again also
    // ends it, because the repeated cell must then be dropped by cells_in_order.
    if (row < last.row || (row == last.row && col <= last.col)) s.sorted = false;
  }
  s.cells.push_back(Cell{row, col, strings_.intern(text)});
  return {};
}

// Has the effect of calling write_text for each cell in turn until one fails: the cells before the
// refused one stay written. Checking and hashing run in parallel, while interning is serial
// because string indices follow the order of arrival.
Result<void> XlsxWriter::write_texts(std::size_t sheet, std::span<const TextCell> cells,
                                     std::size_t threads) {
  if (sheet >= sheets_.size()) return sheet_at(sheet).error();
  // The checks write_text makes, and the hashes of the texts, piece by piece; each piece
  // stops at its first cell that write_text would refuse.
  std::vector<std::uint32_t> hashes(cells.size());
  const std::size_t pieces = piece_count(cells.size(), CHECK_PIECE_CELLS, threads);
  // Per piece, the index of its first refused cell, or the piece's end when it has none.
  std::vector<std::size_t> refused(pieces);
  // The pieces share these vectors without a lock because each writes only its own elements.
  const auto check = [&cells, &hashes, &refused, pieces](std::size_t piece) {
    const std::size_t end = piece_start(cells.size(), pieces, piece + 1);
    for (std::size_t i = piece_start(cells.size(), pieces, piece); i < end; ++i) {
      const TextCell& cell = cells[i];
      if (cell.row >= XLSX_MAX_ROWS || cell.col >= XLSX_MAX_COLUMNS ||
          !text::is_valid_utf8(cell.text) ||
          (cell.text.size() > XLSX_MAX_CELL_CHARS &&
           text::char_count(cell.text) > XLSX_MAX_CELL_CHARS)) {
        refused[piece] = i;
        return;
      }
      // Empty texts are skipped when cells are added, so their hash stays unused.
      if (!cell.text.empty()) hashes[i] = text_hash(cell.text);
    }
    refused[piece] = end;
  };
  run_pieces(pieces, check);
  std::size_t first_refused = cells.size();
  // Pieces cover the cells in ascending order, so the first piece that stopped early holds the
  // first refusal overall. Refusals in later pieces do not matter.
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    if (refused[piece] < piece_start(cells.size(), pieces, piece + 1)) {
      first_refused = refused[piece];
      break;
    }
  }
  // Then the cells up to the first refused one are written in order, as write_text would.
  Sheet& s = sheets_[sheet];
  for (std::size_t i = 0; i < first_refused; ++i) {
    const TextCell& cell = cells[i];
    if (cell.text.empty()) continue;
    if (!s.cells.empty()) {
      const Cell& last = s.cells.back();
      // The same order test as in write_text; the two must change together.
      if (cell.row < last.row || (cell.row == last.row && cell.col <= last.col)) s.sorted = false;
    }
    s.cells.push_back(Cell{cell.row, cell.col, strings_.intern(cell.text, hashes[i])});
  }
  // An empty batch also ends here, with nothing written.
  if (first_refused == cells.size()) return {};
  const TextCell& cell = cells[first_refused];
  return write_text(sheet, cell.row, cell.col, cell.text);  // its refusal, worded as there
}

// Sets a flag that worksheet_part turns into a frozen pane.
Result<void> XlsxWriter::freeze_first_row(std::size_t sheet) {
  auto target = sheet_at(sheet);
  if (!target) return target.error();
  (*target)->frozen = true;
  return {};
}

// Nothing is measured yet. As finish does that, cells written after this call count towards the
// width too.
Result<void> XlsxWriter::fit_columns(std::size_t sheet) {
  auto target = sheet_at(sheet);
  if (!target) return target.error();
  (*target)->fitted = true;
  return {};
}

// Widths are measured once per distinct text; nothing when no sheet is fitted. Many texts are
// measured in pieces on up to `threads` threads, the calling one included.
std::vector<double> XlsxWriter::string_widths(std::size_t threads) const {
  const bool any_fitted =
      std::any_of(sheets_.begin(), sheets_.end(), [](const Sheet& s) { return s.fitted; });
  // An empty result is enough then, because worksheet_part looks at the widths of fitted sheets
  // alone.
  if (!any_fitted) return {};
  const std::vector<std::string_view>& texts = strings_.texts();
  // Indexed like the string table, so a cell finds its width by its string_index. Each piece fills
  // its own range.
  std::vector<double> widths(texts.size());
  const auto measure = [&texts, &widths](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) widths[i] = fitted_column_width(texts[i]);
  };
  const std::size_t pieces = piece_count(texts.size(), WIDTH_PIECE_TEXTS, threads);
  run_pieces(pieces, [&](std::size_t piece) {
    measure(piece_start(texts.size(), pieces, piece), piece_start(texts.size(), pieces, piece + 1));
  });
  return widths;
}

// Returns the cells by row and then column, one per position. Writing B2, A1 and B2 again gives A1
// and the second B2. The text of the dropped write stays in the string table, so indices do not
// shift.
std::vector<XlsxWriter::Cell> XlsxWriter::cells_in_order(const Sheet& sheet) {
  // Stable, so that of two writes to one cell the later one comes last and is kept.
  std::vector<Cell> sorted_cells = sheet.cells;
  std::stable_sort(sorted_cells.begin(), sorted_cells.end(), [](const Cell& a, const Cell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  std::vector<Cell> unique;
  unique.reserve(sorted_cells.size());
  for (const Cell& cell : sorted_cells) {
    // After sorting, repeated cells are neighbours, so comparing with the last kept one suffices.
    if (!unique.empty() && unique.back().row == cell.row && unique.back().col == cell.col)
      unique.back() = cell;
    else
      unique.push_back(cell);
  }
  return unique;
}

// Relies on cells being in order: the first and last cell give the row range. Cells C2 and A5 give
// A2:C5.
void XlsxWriter::append_dimension(std::string& xml, const std::vector<Cell>& cells) {
  xml += "<dimension ref=\"";
  if (cells.empty()) {
    xml += "A1";
  } else {
    std::uint32_t max_col = 0;
    // The order is by row first, so the outermost columns can be anywhere and need a full scan.
    for (const Cell& cell : cells) max_col = std::max(max_col, cell.col);
    std::uint32_t min_col = max_col;
    for (const Cell& cell : cells) min_col = std::min(min_col, cell.col);
    xml += cell_reference(cells.front().row, min_col);
    xml += ':';
    xml += cell_reference(cells.back().row, max_col);
  }
  xml += "\"/>";
}

// Each column becomes as wide as its widest text. string_widths must hold an entry for each string
// the cells use.
void XlsxWriter::append_column_widths(std::string& xml, const std::vector<Cell>& cells,
                                      const std::vector<double>& string_widths) {
  std::vector<double> widths;
  for (const Cell& cell : cells) {
    if (cell.col >= widths.size()) widths.resize(cell.col + 1, 0.0);
    widths[cell.col] = std::max(widths[cell.col], string_widths[cell.string_index]);
  }
  xml += "<cols>";
  for (std::size_t col = 0; col < widths.size(); ++col) {
    // Columns without cells, or with text of no width, get no entry and keep the default width.
    if (widths[col] <= 0) continue;
    xml += "<col min=\"";
    append_number(xml, col + 1);
    xml += "\" max=\"";
    append_number(xml, col + 1);
    xml += "\" width=\"";
    append_width(xml, widths[col]);
    xml += "\" customWidth=\"1\"/>";
  }
  xml += "</cols>";
}

void XlsxWriter::append_sheet_data(std::string& xml, const std::vector<Cell>& cells,
                                   std::size_t threads) {
  if (cells.empty()) {
    xml += "<sheetData/>";
    return;
  }
  // The rows are measured first and then written in place, byte for byte what appending
  // each piece would give, but without a capacity check per piece. Many rows are written in
  // pieces of whole rows, on up to `threads` threads, the calling one included.
  std::uint32_t max_col = 0;
  for (const Cell& cell : cells) max_col = std::max(max_col, cell.col);
  std::vector<ColumnName> columns(std::size_t{max_col} + 1);
  // The letters of each column are worked out once here, not again for each cell.
  for (std::uint32_t col = 0; col <= max_col; ++col) columns[col] = column_name(col);
  const std::size_t pieces = piece_count(cells.size(), ROWS_PIECE_CELLS, threads);
  struct Piece {
    std::size_t first_cell = 0;  // where its first row starts
    std::size_t offset = 0;      // its first byte in the sheet data
  };
  std::vector<Piece> starts;
  std::size_t size = 0;
  for (std::size_t i = 0; i < cells.size();) {
    // Pieces must begin at a row's first cell. If the second piece would start at cell 10,000 and
    // a row holds cells 9,990 to 10,009, it starts at 10,010 instead. Very long rows can thus
    // leave fewer pieces than planned, which is why starts.size() is what gets run below.
    if (starts.size() < pieces && i >= piece_start(cells.size(), pieces, starts.size()))
      starts.push_back(Piece{i, size});
    const std::uint32_t row = cells[i].row;
    const std::size_t row_digits = decimal_digits(std::uint64_t{row} + 1);
    // Must count exactly what write_rows puts down. A byte more or less would leave a gap or make
    // one piece write into the next. The row number appears in the row tag and again in each cell
    // reference.
    size += ROW_OPEN.size() + row_digits + ROW_MID.size() + ROW_CLOSE.size();
    for (; i < cells.size() && cells[i].row == row; ++i)
      size += CELL_FIXED + columns[cells[i].col].size + row_digits +
              decimal_digits(cells[i].string_index);
  }
  xml += "<sheetData>";
  const std::size_t begin = xml.size();
  xml.resize(begin + size);
  // Taken after the resize, which may move the string. Nothing may be appended to xml until the
  // pieces are done.
  char* const data = xml.data() + begin;
  const auto write_rows = [&cells, &columns, data](std::size_t first, std::size_t end,
                                                   std::size_t offset) {
    char* out = data + offset;
    // Copies without a bounds check and trusts the measuring pass above for the room.
    const auto put = [&out](std::string_view piece) {
      std::memcpy(out, piece.data(), piece.size());
      out += piece.size();
    };
    for (std::size_t i = first; i < end;) {
      const std::uint32_t row = cells[i].row;
      char row_text[24];
      // Rows are stored from zero and written from one. The digits are kept for the references of
      // the row's cells.
      const auto row_size = static_cast<std::size_t>(
          std::to_chars(row_text, row_text + sizeof row_text, std::uint64_t{row} + 1).ptr -
          row_text);
      put(ROW_OPEN);
      put({row_text, row_size});
      put(ROW_MID);
      for (; i < end && cells[i].row == row; ++i) {
        put(CELL_OPEN);
        put({columns[cells[i].col].text, columns[cells[i].col].size});
        put({row_text, row_size});
        put(CELL_MID);
        // Ten characters hold the largest 32-bit number, 4294967295. The closing tags still to
        // come keep that range inside the buffer even for the last cell.
        out = std::to_chars(out, out + 10, cells[i].string_index).ptr;
        put(CELL_CLOSE);
      }
      put(ROW_CLOSE);
    }
  };
  // The pieces fill separate byte ranges of xml, so they can run at the same time. A piece ends
  // where the next begins, and the last one ends with the cells.
  run_pieces(starts.size(), [&](std::size_t piece) {
    const std::size_t end = piece + 1 < starts.size() ? starts[piece + 1].first_cell : cells.size();
    write_rows(starts[piece].first_cell, end, starts[piece].offset);
  });
  xml += "</sheetData>";  // after every piece's rows
}

// `cells` in row and column order, one per cell; the first sheet is the selected one.
std::string XlsxWriter::worksheet_part(const Sheet& sheet, const std::vector<Cell>& cells,
                                       bool selected, const std::vector<double>& string_widths,
                                       std::size_t threads) {
  std::string xml(XML_HEADER);
  // An estimate to avoid repeated growth: 25 fixed bytes per cell plus its reference and index. A
  // poor guess costs time, not correctness.
  xml.reserve(cells.size() * 40 + 1024);
  xml += "<worksheet xmlns=\"";
  xml += MAIN_NS;
  xml += "\" xmlns:r=\"";
  xml += REL_NS;
  xml += "\">";
  // The elements from here on follow the order the worksheet schema prescribes; in particular, the
  // column widths must precede the sheet data.
  append_dimension(xml, cells);
  xml += "<sheetViews><sheetView";
  if (selected) xml += " tabSelected=\"1\"";
  xml += " workbookViewId=\"0\">";
  // One row stays above the split, so the scrolling part starts at A2.
  if (sheet.frozen)
    xml +=
        "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
        "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/>";
  xml += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
  if (sheet.fitted && !cells.empty()) append_column_widths(xml, cells, string_widths);
  append_sheet_data(xml, cells, threads);
  xml +=
      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
      "footer=\"0.3\"/></worksheet>";
  return xml;
}

// Texts are written in index order, because a cell refers to a string by its position in this
// list. It reads just the string table and its argument, so finish can run it beside the sheets.
std::string XlsxWriter::shared_strings_part(std::size_t cell_count) const {
  std::string shared(XML_HEADER);
  std::size_t total_chars = 0;
  const std::vector<std::string_view>& texts = strings_.texts();
  for (const std::string_view text : texts) total_chars += text.size();
  // The plain tags around a text take 16 bytes; the remainder allows for escapes and the longer
  // opening tag.
  shared.reserve(total_chars + texts.size() * 24 + 256);
  shared += "<sst xmlns=\"";
  shared += MAIN_NS;
  shared += "\" count=\"";
  // count is the number of cells that refer to strings, uniqueCount the number of texts listed.
  append_number(shared, cell_count);
  shared += "\" uniqueCount=\"";
  append_number(shared, texts.size());
  shared += "\">";
  for (const std::string_view text : texts) {
    shared += needs_space_preserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    append_escaped_text(shared, text);
    shared += "</t></si>";
  }
  shared += "</sst>";
  return shared;
}

// Changes nothing in the writer: reordered cells go into local copies. Errors from the package end
// the work at once.
Result<std::string> XlsxWriter::finish() const {
  if (sheets_.empty()) return write_error("workbook has no worksheet");
  const std::size_t threads = usable_cores();
  // A sheet written out of order is sorted, and its repeated cells dropped, before anything.
  std::vector<std::vector<Cell>> sorted_cells(sheets_.size());
  // Counted after repeated cells are dropped, so that it equals the number of cells written. It
  // must be complete before the shared strings start.
  std::size_t cell_count = 0;
  for (std::size_t index = 0; index < sheets_.size(); ++index) {
    if (!sheets_[index].sorted) sorted_cells[index] = cells_in_order(sheets_[index]);
    cell_count += (sheets_[index].sorted ? sheets_[index].cells : sorted_cells[index]).size();
  }

  // The shared strings depend on no sheet: with a core to spare, many of them are written on a
  // thread of their own while the sheets are, which leaves one thread fewer for the rest.
  std::string shared;
  // Declared after shared, and so destroyed before it. On an early return the jthread joins while
  // the string it writes to still exists.
  std::jthread shared_writer;
  if (threads >= 3 && strings_.texts().size() >= OWN_THREAD_TEXTS) {
    try {
      shared_writer =
          std::jthread([this, &shared, cell_count] { shared = shared_strings_part(cell_count); });
    } catch (const std::system_error&) {
      // no thread to be had: they are written below, after the sheets
    }
  }
  // The split keeps the total at the number of usable cores. If no thread was started, the sheets
  // get them all.
  const std::size_t other_threads = shared_writer.joinable() ? threads - 1 : threads;
  const std::vector<double> widths = string_widths(other_threads);

  ZipWriter package(other_threads);
  std::vector<std::string> names;
  for (const auto& sheet : sheets_) names.push_back(sheet.name);
  if (auto r = package.add("[Content_Types].xml", content_types(sheets_.size())); !r)
    return r.error();
  if (auto r = package.add("_rels/.rels", package_rels()); !r) return r.error();
  if (auto r = package.add("docProps/core.xml", core_properties()); !r) return r.error();
  if (auto r = package.add("docProps/app.xml", app_properties()); !r) return r.error();
  if (auto r = package.add("xl/workbook.xml", workbook_part(names)); !r) return r.error();
  if (auto r = package.add("xl/_rels/workbook.xml.rels", workbook_rels(sheets_.size())); !r)
    return r.error();

  for (std::size_t index = 0; index < sheets_.size(); ++index) {
    const Sheet& sheet = sheets_[index];
    const std::vector<Cell>& cells = sheet.sorted ? sheet.cells : sorted_cells[index];
    // The numbering from 1 must match content_types and workbook_rels.
    const std::string part = "xl/worksheets/sheet" + std::to_string(index + 1) + ".xml";
    // Sheets are built one after another; the threads work inside a sheet. The first sheet is the
    // one shown on opening.
    auto xml = worksheet_part(sheet, cells, index == 0, widths, other_threads);
    if (auto r = package.add(part.c_str(), std::move(xml)); !r) return r.error();
  }

  // shared may be read only after the join, since the other thread writes it until then.
  if (shared_writer.joinable())
    shared_writer.join();
  else
    shared = shared_strings_part(cell_count);
  if (auto r = package.add("xl/sharedStrings.xml", std::move(shared)); !r) return r.error();
  if (auto r = package.add("xl/styles.xml", style_sheet()); !r) return r.error();
  return package.finish();
}

}  // namespace lumaro::workbook
