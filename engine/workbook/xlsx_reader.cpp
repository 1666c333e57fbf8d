// The XLSX reader: Office Open XML spreadsheet parts streamed through expat.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/cores.hpp"
#include "engine/workbook/package.hpp"
#include "engine/workbook/range_builder.hpp"
#include "engine/workbook/workbook.hpp"

namespace lumaro::workbook {
namespace {

constexpr std::string_view FORMAT = "XLSX";
// Where the workbook part is when the package does not say.
constexpr std::string_view DEFAULT_WORKBOOK_PART = "xl/workbook.xml";
constexpr std::uint64_t MAX_ROWS = 1048576;
constexpr std::uint64_t MAX_COLS = 16384;
// A number, index or boolean text longer than this is not one.
constexpr std::size_t MAX_VALUE_BYTES = 64;

// The spreadsheet namespaces, transitional and strict, told apart by id as the stream knows them.
constexpr std::string_view MAIN_NAMESPACES[] = {
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "http://purl.oclc.org/ooxml/spreadsheetml/main"};

bool is_main(const XmlName& name) { return name.ns_id == 1 || name.ns_id == 2; }

// A handler of a spreadsheet part, whose names it tells apart by namespace id.
class SpreadsheetHandler : public XmlHandler {
 public:
  std::span<const std::string_view> known_namespaces() const final { return MAIN_NAMESPACES; }
};

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Decimal digits only, as from_chars reads them; a value past 2^64 is none.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : s) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
    if (digit > 9) return std::nullopt;
    if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, digit, &value))
      return std::nullopt;
  }
  return value;
}

std::optional<double> parse_number(std::string_view s) {
  s = trim_ascii(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// "B7" to zero-based (row, col) within the sheet's bounds.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_reference(std::string_view ref) {
  std::uint64_t col = 0;
  std::size_t i = 0;
  for (; i < ref.size() && i < 4; ++i) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
  }
  if (i == 0 || col > MAX_COLS) return std::nullopt;
  const auto row = parse_unsigned(ref.substr(i));
  if (!row || *row == 0 || *row > MAX_ROWS) return std::nullopt;
  return std::make_pair(*row - 1, col - 1);
}

// Text of an ST_Xstring: "_xHHHH_" stands for the UTF-16 code unit HHHH, so "_x000D_" is a
// CR and "_x005F_" an underscore. Decoded in a stream, as the text arrives in pieces.
class XstringText {
 public:
  explicit XstringText(std::size_t max_chars) : out_(max_chars) {}

  void feed(std::string_view s) {
    while (!s.empty()) {
      if (pending_.empty()) {
        const auto cut = s.find('_');
        emit_literal(s.substr(0, cut));
        if (cut == std::string_view::npos) return;
        pending_ = "_";
        s.remove_prefix(cut + 1);
        continue;
      }
      pending_.push_back(s.front());
      s.remove_prefix(1);
      settle();
    }
  }

  std::string take() {
    flush();
    return out_.take();
  }
  void clear() {
    pending_.clear();
    high_ = 0;
    out_.clear();
  }

 private:
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Checks the pending "_x…" prefix: complete escapes decode, broken ones turn literal.
  void settle() {
    const std::size_t n = pending_.size();
    const char c = pending_.back();
    const bool fits = n == 2 ? c == 'x' : n <= 6 ? hex(c) >= 0 : c == '_';
    if (!fits) {
      // The "_" is plain text; what follows it may start an escape of its own.
      std::string rest = pending_.substr(1);
      pending_.clear();
      emit_literal("_");
      feed(rest);
      return;
    }
    if (n < 7) return;
    char16_t unit = 0;
    for (std::size_t i = 2; i < 6; ++i) unit = static_cast<char16_t>(unit * 16 + hex(pending_[i]));
    pending_.clear();
    emit_unit(unit);
  }

  void emit_unit(char16_t unit) {
    if (unit >= 0xDC00 && unit <= 0xDFFF && high_ != 0) {
      out_.append_code_point(0x10000 + ((static_cast<char32_t>(high_) - 0xD800) << 10) +
                             (unit - 0xDC00));
      high_ = 0;
      return;
    }
    drop_high();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out_.append_code_point(0xFFFD);
    } else {
      out_.append_code_point(unit);
    }
  }

  void emit_literal(std::string_view s) {
    if (s.empty()) return;
    drop_high();
    out_.append(s);
  }

  void drop_high() {
    if (high_ != 0) out_.append_code_point(0xFFFD);
    high_ = 0;
  }

  void flush() {
    if (!pending_.empty()) {
      std::string rest = std::move(pending_);
      pending_.clear();
      emit_literal(rest);
    }
    drop_high();
  }

  CellText out_;
  std::string pending_;
  char16_t high_ = 0;
};

class WorkbookHandler final : public SpreadsheetHandler {
 public:
  std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
  bool dates_from_1904 = false;
  void start(XmlStream& xml, const XmlName& name, const XmlAttributes& attributes) override {
    if (!seen_root_) {
      // The package may name any part its main document, a word-processing one too.
      seen_root_ = true;
      if (!is_main(name) || name.local != "workbook") {
        return xml.fail(Error::excel_read("the main part is not a workbook but \"" +
                                          std::string(name.local.substr(0, 100)) + "\""));
      }
    }
    if (!is_main(name)) return;
    if (name.local == "sheets") in_sheets_ = true;
    if (name.local == "workbookPr") {
      const auto value = attributes.get("", "date1904");
      dates_from_1904 = value && (*value == "1" || *value == "true");
    }
    if (!in_sheets_ || name.local != "sheet") return;
    std::string id;
    for (auto ns : {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                    "http://purl.oclc.org/ooxml/officeDocument/relationships"}) {
      if (auto v = attributes.get(ns, "id")) id = std::string(*v);
    }
    sheets.emplace_back(std::string(attributes.get("", "name").value_or("")), std::move(id));
  }
  void end(XmlStream&, const XmlName& name) override {
    if (is_main(name) && name.local == "sheets") in_sheets_ = false;
  }
  void text(XmlStream&, std::string_view) override {}

 private:
  bool seen_root_ = false;
  bool in_sheets_ = false;
};

enum class CellType { Number, Shared, Boolean, Error, FormulaText, Inline, Date };

class SheetHandler final : public SpreadsheetHandler {
 public:
  explicit SheetHandler(const RangeLimits& limits)
      : builder(limits), text_(limits.max_cell_chars) {}
  /// For a piece of the cell data, read after the part's text up to its cell data: its first
  /// row must say its number, which no row before it can then have told.
  SheetHandler(const RangeLimits& limits, bool numbered_first_row) : SheetHandler(limits) {
    unnumbered_row_fails_ = numbered_first_row;
  }

  RangeBuilder builder;

  void start(XmlStream& xml, const XmlName& name, const XmlAttributes& attributes) override {
    if (!is_main(name)) return;
    const std::string_view tag = name.local;
    if (!in_data_) {
      if (tag == "sheetData") in_data_ = true;
      return;
    }
    if (!in_cell_) {
      if (tag == "row")
        start_row(xml, attributes);
      else if (tag == "c")
        start_cell(xml, attributes);
      return;
    }
    if (tag == "v") {
      in_v_ = true;
      has_v_ = true;
    } else if (tag == "is") {
      in_is_ = true;
      has_is_ = true;
    } else if (tag == "rPh") {
      ++phonetic_;
    } else if (tag == "t" && in_is_ && phonetic_ == 0) {
      in_t_ = true;
    }
  }

  void end(XmlStream& xml, const XmlName& name) override {
    if (!is_main(name) || !in_data_) return;
    const std::string_view tag = name.local;
    if (tag == "sheetData") {
      // Nothing after the cell data matters; the rest of the part is left unparsed.
      xml.finish_early();
    } else if (tag == "c" && in_cell_) {
      end_cell(xml);
    } else if (tag == "v") {
      in_v_ = false;
    } else if (tag == "t") {
      in_t_ = false;
    } else if (tag == "is") {
      in_is_ = false;
    } else if (tag == "rPh" && phonetic_ > 0) {
      --phonetic_;
    }
  }

  void text(XmlStream&, std::string_view chars) override {
    if (in_v_) {
      if (type_ == CellType::FormulaText || type_ == CellType::Inline || type_ == CellType::Error ||
          type_ == CellType::Date) {
        text_.feed(chars);
      } else if (raw_.size() <= MAX_VALUE_BYTES) {
        raw_.append(chars.substr(0, MAX_VALUE_BYTES + 1 - raw_.size()));
      }
    } else if (in_t_) {
      text_.feed(chars);
    }
  }

 private:
  void start_row(XmlStream& xml, const XmlAttributes& attributes) {
    if (auto r = attributes.get("", "r")) {
      const auto number = parse_unsigned(*r);
      if (!number || *number == 0 || *number > MAX_ROWS) {
        return xml.fail(Error::excel_read("invalid row number \"" + std::string(*r) + "\""));
      }
      row_ = *number - 1;
    } else if (unnumbered_row_fails_) {
      return xml.fail(Error::excel_read("the piece's first row has no number"));
    } else {
      row_ = next_row_;
    }
    unnumbered_row_fails_ = false;
    next_row_ = row_ + 1;
    next_col_ = 0;
  }

  void start_cell(XmlStream& xml, const XmlAttributes& attributes) {
    // One pass for the two attributes read: unprefixed names are in no namespace, so the
    // name as written is the one asked for, and the first of a name counts.
    std::optional<std::string_view> r, type;
    for (const XmlAttribute& attribute : attributes.all()) {
      if (attribute.name.size() != 1) continue;
      if (attribute.name[0] == 'r') {
        if (!r) r = attribute.value;
      } else if (attribute.name[0] == 't') {
        if (!type) type = attribute.value;
      }
    }
    if (r) {
      const auto ref = parse_reference(*r);
      if (!ref)
        return xml.fail(Error::excel_read("invalid cell reference \"" + std::string(*r) + "\""));
      cell_row_ = ref->first;
      cell_col_ = ref->second;
    } else {
      cell_row_ = row_;
      cell_col_ = next_col_;
    }
    row_ = cell_row_;
    next_row_ = row_ + 1;
    next_col_ = cell_col_ + 1;
    const std::string_view t = type.value_or("n");
    if (t == "n")
      type_ = CellType::Number;
    else if (t == "s")
      type_ = CellType::Shared;
    else if (t == "b")
      type_ = CellType::Boolean;
    else if (t == "e")
      type_ = CellType::Error;
    else if (t == "str")
      type_ = CellType::FormulaText;
    else if (t == "inlineStr")
      type_ = CellType::Inline;
    else if (t == "d")
      type_ = CellType::Date;
    else {
      return xml.fail(Error::excel_read("cell " + cell_name(cell_row_, cell_col_) +
                                        " has the unknown type \"" + std::string(t) + "\""));
    }
    in_cell_ = true;
    has_v_ = has_is_ = in_v_ = in_is_ = in_t_ = false;
    phonetic_ = 0;
    raw_.clear();
    text_.clear();
  }

  void end_cell(XmlStream& xml) {
    in_cell_ = false;
    CellValue value;
    const std::string_view raw = trim_ascii(raw_);
    const auto bad = [&](std::string_view what) {
      xml.fail(Error::excel_read("cell " + cell_name(cell_row_, cell_col_) + ": \"" +
                                 std::string(raw.substr(0, MAX_VALUE_BYTES)) + "\" is not " +
                                 std::string(what)));
    };
    switch (type_) {
      case CellType::Number: {
        if (!has_v_ || raw.empty()) return;
        const auto number = raw_.size() > MAX_VALUE_BYTES ? std::nullopt : parse_number(raw);
        if (!number) return bad("a number");
        value.kind = CellKind::Number;
        value.number = *number;
        break;
      }
      case CellType::Shared: {
        if (!has_v_) return;
        const auto index = raw_.size() > MAX_VALUE_BYTES ? std::nullopt : parse_unsigned(raw);
        if (!index || *index > UINT32_MAX) return bad("a shared string index");
        if (auto ok = builder.add_shared(cell_row_, cell_col_, static_cast<std::uint32_t>(*index));
            !ok) {
          xml.fail(ok.error());
        }
        return;
      }
      case CellType::Boolean:
        if (!has_v_) return;
        if (raw == "1" || raw == "true")
          value.boolean = true;
        else if (raw != "0" && raw != "false")
          return bad("a boolean");
        value.kind = CellKind::Boolean;
        break;
      case CellType::Error:
        if (!has_v_) return;
        value.kind = CellKind::Error;
        value.text = text_.take();
        break;
      case CellType::FormulaText:
      case CellType::Date:
        if (!has_v_) return;
        value.kind = CellKind::Text;
        value.text = text_.take();
        break;
      case CellType::Inline:
        if (!has_is_ && !has_v_) return;
        value.kind = CellKind::Text;
        value.text = text_.take();
        break;
    }
    if (auto ok = builder.add(cell_row_, cell_col_, std::move(value)); !ok) xml.fail(ok.error());
  }

  bool in_data_ = false, in_cell_ = false, in_v_ = false, in_is_ = false, in_t_ = false;
  bool has_v_ = false, has_is_ = false;
  bool unnumbered_row_fails_ = false;
  int phonetic_ = 0;
  std::uint64_t row_ = 0, next_row_ = 0, next_col_ = 0, cell_row_ = 0, cell_col_ = 0;
  CellType type_ = CellType::Number;
  std::string raw_;
  XstringText text_;
};

class SharedStringsHandler final : public SpreadsheetHandler {
 public:
  SharedStringsHandler(SharedStringFill& fill, std::size_t max_chars)
      : fill_(fill), text_(max_chars) {}

  void start(XmlStream&, const XmlName& name, const XmlAttributes&) override {
    if (!is_main(name)) return;
    if (name.local == "si") {
      in_si_ = true;
      wanted_ = fill_.wanted();
      text_.clear();
    } else if (name.local == "rPh") {
      ++phonetic_;
    } else if (name.local == "t" && in_si_ && phonetic_ == 0) {
      in_t_ = true;
    }
  }

  void end(XmlStream& xml, const XmlName& name) override {
    if (!is_main(name)) return;
    if (name.local == "t") {
      in_t_ = false;
    } else if (name.local == "rPh" && phonetic_ > 0) {
      --phonetic_;
    } else if (name.local == "si" && in_si_) {
      in_si_ = false;
      if (!wanted_) {
        fill_.skip();
      } else if (auto ok = fill_.put(text_.take()); !ok) {
        return xml.fail(ok.error());
      }
      if (fill_.complete()) xml.finish_early();
    }
  }

  void text(XmlStream&, std::string_view chars) override {
    if (in_t_ && wanted_) text_.feed(chars);
  }

 private:
  SharedStringFill& fill_;
  XstringText text_;
  bool in_si_ = false, in_t_ = false, wanted_ = false;
  int phonetic_ = 0;
};

// A sheet read in pieces is held whole meanwhile, so it is at most this size; the part's text
// before its cell data, read again for each piece, at most HEAD_BYTES.
constexpr std::uint64_t MAX_PIECES_BYTES = 16u << 20;
constexpr std::size_t HEAD_BYTES = 64u << 10;
// About this much of the cell data for each piece, and never more pieces than cores.
constexpr std::size_t PIECE_BYTES = 256u << 10;
// The chunks a sheet held whole is fed in, the size of those a member is streamed in.
constexpr std::size_t CHUNK_BYTES = 64u << 10;

// Feeds `text` as a streamed member is fed, an empty last chunk ending the document when
// `last`; stops once the handler has ended the read.
Result<void> feed_in_chunks(XmlStream& xml, std::string_view text, bool last) {
  while (!text.empty() && !xml.done()) {
    const std::string_view chunk = text.substr(0, CHUNK_BYTES);
    text.remove_prefix(chunk.size());
    if (auto ok = xml.feed(chunk, false); !ok) return ok;
  }
  if (last && !xml.done()) return xml.feed({}, true);
  return {};
}

bool ends_name(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>'; }

// Where the first "<row" start tag at or after `from` begins, or npos.
std::size_t next_row_tag(std::string_view sheet, std::size_t from) {
  for (std::size_t at = sheet.find("<row", from); at != std::string_view::npos;
       at = sheet.find("<row", at + 4)) {
    if (at + 4 < sheet.size() && ends_name(sheet[at + 4])) return at;
  }
  return std::string_view::npos;
}

// The cells of a sheet held whole, read in pieces cut before "<row" start tags. Each piece is
// read as a document of its own: the part's text up to and with the unprefixed sheetData start
// tag, the piece's rows, and a sheetData end tag, which ends the read as in the whole part.
// The text before the cell data holds nothing but tags (no comment, section or instruction
// besides the XML declaration), so the tag it ends with is the one the whole part has.
// Nothing when the one pass must decide instead: such a head is not found, a piece fails or
// does not end at its end tag (a cut inside a comment, a section or an element other than
// the cell data), a piece's first row has no number, or the pieces' rows overlap or break a
// limit together; that pass then gives the one-pass outcome.
std::optional<RangeBuilder> read_sheet_in_pieces(std::string_view sheet,
                                                 const RangeLimits& limits) {
  const std::size_t data = sheet.find("<sheetData");
  if (data == std::string_view::npos || data + 10 >= sheet.size() || !ends_name(sheet[data + 10]))
    return std::nullopt;
  const std::size_t head_end = sheet.find('>', data);
  if (head_end == std::string_view::npos || head_end >= HEAD_BYTES || sheet[head_end - 1] == '/')
    return std::nullopt;
  std::string_view before = sheet.substr(0, data);
  if (before.starts_with("\xEF\xBB\xBF")) before.remove_prefix(3);
  if (before.starts_with("<?xml")) {
    const std::size_t declared = before.find("?>");
    if (declared == std::string_view::npos) return std::nullopt;
    before.remove_prefix(declared + 2);
  }
  if (before.find("<!") != std::string_view::npos || before.find("<?") != std::string_view::npos)
    return std::nullopt;
  const std::string_view head = sheet.substr(0, head_end + 1);

  const std::size_t cells = sheet.size() - head.size();
  const std::size_t pieces = piece_count(cells, PIECE_BYTES, usable_cores());
  if (pieces < 2) return std::nullopt;
  std::vector<std::uint64_t> cuts;
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::size_t from = head.size() + piece_start(cells, pieces, k);
    if (!cuts.empty() && from <= cuts.back()) continue;
    const std::size_t cut = next_row_tag(sheet, from);
    if (cut == std::string_view::npos) break;
    if (cuts.empty() || cut > cuts.back()) cuts.push_back(cut);
  }
  if (cuts.empty()) return std::nullopt;
  return RangeBuilder::read_cut_pieces(
      cuts, 0, sheet.size(), limits, [&](std::uint64_t at, std::uint64_t to, RangeBuilder& out) {
        SheetHandler handler(limits, at > 0);
        XmlStream xml(handler);
        const bool last = to == sheet.size();
        if (at > 0 && !feed_in_chunks(xml, head, false)) return false;
        if (!feed_in_chunks(xml, sheet.substr(at, to - at), last)) return false;
        if (!last && !xml.done() && !feed_in_chunks(xml, "</sheetData>", true)) return false;
        if (!xml.done()) return false;
        out = std::move(handler.builder);
        return true;
      });
}

class XlsxWorkbook final : public PackageWorkbook {
 public:
  XlsxWorkbook(std::string_view bytes, ZipArchive zip, PackageParts parts)
      : PackageWorkbook(FORMAT, bytes, std::move(zip), std::move(parts)) {}

 private:
  Result<BuiltRange> read_sheet_part(const ZipArchive& zip, const std::string& part,
                                     const RangeLimits& limits) override {
    auto member = open_part(zip, part, FORMAT);
    if (!member) return member.error();
    const std::uint64_t size = member->declared_size();
    if (usable_cores() > 1 && size >= RangeBuilder::MIN_PIECES_BYTES && size <= MAX_PIECES_BYTES) {
      // Held whole, inflated in one call. A member that does not inflate cleanly is streamed
      // as always, which reports it where and as it always has.
      if (const auto sheet = member->read_whole()) return read_whole_sheet(part, *sheet, limits);
    }
    SheetHandler handler(limits);
    if (auto ok = stream_xml_member(*member, part, handler, FORMAT); !ok) return ok.error();
    auto built = handler.builder.finish();
    if (!built) return part_error(FORMAT, part, built.error());
    return built;
  }

  // A sheet held whole: in pieces where they can be shown to read as one pass, else in one
  // pass fed as a streamed member is.
  static Result<BuiltRange> read_whole_sheet(const std::string& part, std::string_view sheet,
                                             const RangeLimits& limits) {
    std::optional<RangeBuilder> pieces = read_sheet_in_pieces(sheet, limits);
    if (!pieces) {
      SheetHandler handler(limits);
      XmlStream xml(handler);
      if (auto ok = feed_in_chunks(xml, sheet, true); !ok)
        return part_error(FORMAT, part, ok.error());
      pieces.emplace(std::move(handler.builder));
    }
    auto built = pieces->finish();
    if (!built) return part_error(FORMAT, part, built.error());
    return built;
  }

  Result<void> read_shared_strings_part(const ZipArchive& zip, const std::string& part,
                                        SharedStringFill& fill, std::size_t max_chars) override {
    SharedStringsHandler strings(fill, max_chars);
    if (auto ok = stream_xml_part(zip, part, strings, FORMAT); !ok) return ok;
    if (auto ok = fill.finish(); !ok) return part_error(FORMAT, part, ok.error());
    return {};
  }
};

// The target of the package's officeDocument relationship; the usual place when the package
// names none, or names a part it does not hold while the usual one is there.
Result<std::string> find_workbook_part(const ZipArchive& zip) {
  auto rels = read_relationships(zip, "", FORMAT);
  if (!rels) return rels.error();
  for (const auto& rel : *rels) {
    if (!relationship_is(rel.type, "officeDocument")) continue;
    if (zip.find(rel.target) || !zip.find(DEFAULT_WORKBOOK_PART)) return rel.target;
    break;
  }
  return std::string(DEFAULT_WORKBOOK_PART);
}

}  // namespace

Result<std::unique_ptr<Workbook>> open_xlsx(std::string_view bytes) {
  auto zip = ZipArchive::open(bytes);
  if (!zip) return std::move(zip).error().in_format(FORMAT);
  auto part = find_workbook_part(*zip);
  if (!part) return part.error();
  const std::string& workbook_part = *part;
  if (!zip->find(workbook_part)) {
    return Error::excel_read("the package has no " + workbook_part).in_format(FORMAT);
  }
  // An XLSB package names its binary workbook part the same way.
  if (workbook_part.ends_with(".bin")) {
    return Error::excel_read("the workbook part " + workbook_part + " is binary (XLSB)")
        .in_format(FORMAT);
  }
  WorkbookHandler handler;
  if (auto ok = stream_xml_part(*zip, workbook_part, handler, FORMAT); !ok) return ok.error();
  auto rels = read_relationships(*zip, workbook_part, FORMAT);
  if (!rels) return rels.error();
  const std::string usual =
      workbook_part.substr(0, workbook_part.rfind('/') + 1) + "sharedStrings.xml";
  auto parts = link_parts(*zip, std::move(handler.sheets), *rels, usual);
  parts.dates_from_1904 = handler.dates_from_1904;
  return std::unique_ptr<Workbook>(new XlsxWorkbook(bytes, std::move(*zip), std::move(parts)));
}

}  // namespace lumaro::workbook
