// The ODS reader: OpenDocument spreadsheet content streamed through expat.
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/workbook/package.hpp"
#include "engine/workbook/range_builder.hpp"
#include "engine/workbook/workbook.hpp"
#include "engine/workbook/xml_names.hpp"

namespace lumaro::workbook {
namespace {

constexpr std::string_view FORMAT = "ODS";
constexpr std::string_view CONTENT_PART = "content.xml";
constexpr std::string_view OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view DRAW = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
constexpr std::string_view CALCEXT =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
// The namespaces the reader tells apart, by their ids in the stream (their place from 1).
constexpr std::string_view KNOWN_NAMESPACES[] = {OFFICE, TABLE, TEXT, DRAW, CALCEXT};
// The order must match KNOWN_NAMESPACES: an id is the array position plus one, so a namespace has
// to be added at the same place in both.
enum NamespaceId : std::uint32_t { OFFICE_NS = 1, TABLE_NS, TEXT_NS, DRAW_NS, CALCEXT_NS };
// Repeat counts beyond this are clamped; positions stay far from overflow.
constexpr std::uint64_t MAX_REPEAT = std::uint64_t{1} << 32;

// Gives a count from 1 to MAX_REPEAT. Zero, an empty string, a sign or trailing characters give
// nothing, while a number too large for 64 bits is clamped like any other large one.
std::optional<std::uint64_t> parse_count(std::string_view s) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) return MAX_REPEAT;
  if (ec != std::errc() || end != s.data() + s.size() || value == 0) return std::nullopt;
  return value < MAX_REPEAT ? value : MAX_REPEAT;
}

// from_chars takes no leading plus, so it is removed first: "+1.5" gives 1.5. The whole string
// must be used up, and the "inf" and "nan" that from_chars would accept are refused.
std::optional<double> parse_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// None means that no type was declared, Other a type name the reader does not know; both fall back
// to the cell's paragraphs.
enum class ValueType { None, Number, Date, Time, Boolean, String, Error, Other };

// The attributes of a cell the reader looks at, each the first of its name.
struct CellAttributes {
  std::optional<std::string_view> columns_repeated, value_type, calc_value_type, value, date_value,
      time_value, boolean_value, string_value;
};

// Gathers the attributes in one pass. The results are views, not copies, so start_cell must use
// them up before the parser moves on.
CellAttributes cell_attributes(const XmlAttributes& attributes) {
  CellAttributes cell;
  attributes.each_known([&](std::uint32_t ns, std::string_view local, std::string_view value) {
    std::optional<std::string_view>* slot = nullptr;
    if (ns == TABLE_NS) {
      if (same_name(local, "number-columns-repeated")) slot = &cell.columns_repeated;
    } else if (ns == OFFICE_NS) {
      if (same_name(local, "value-type")) {
        slot = &cell.value_type;
      } else if (same_name(local, "value")) {
        slot = &cell.value;
      } else if (same_name(local, "date-value")) {
        slot = &cell.date_value;
      } else if (same_name(local, "time-value")) {
        slot = &cell.time_value;
      } else if (same_name(local, "boolean-value")) {
        slot = &cell.boolean_value;
      } else if (same_name(local, "string-value")) {
        slot = &cell.string_value;
      }
    } else if (ns == CALCEXT_NS && same_name(local, "value-type")) {
      slot = &cell.calc_value_type;
    }
    if (slot != nullptr && !*slot) *slot = value;
  });
  return cell;
}

// Walks content.xml: lists the top-level tables and collects the cells of one of them.
// With `list_all` the walk goes on to the end for the names, and a failure of the collected
// table is kept in `sheet_error` instead of ending the walk.
class ContentHandler final : public XmlHandler {
 public:
  ContentHandler(std::size_t target, const RangeLimits& limits, bool list_all)
      : builder(limits), target_(target), list_all_(list_all), text_(limits.max_cell_chars) {}

  std::vector<std::string> names;
  RangeBuilder builder;
  std::optional<Error> sheet_error;

  std::span<const std::string_view> known_namespaces() const override { return KNOWN_NAMESPACES; }

  void start(XmlStream& xml, const XmlName& name, const XmlAttributes& attributes) override {
    // Counted before the early returns, in skipped subtrees too, so that end() sees the same depth
    // for an element as start() did.
    ++depth_;
    if (skip_from_ != 0) return;
    if (in_cell_) return start_in_cell(name, attributes);
    if (name.ns_id != TABLE_NS) return;
    if (name.local == "table") {
      // Just a table opened at the outermost level is a sheet and gets a name; one nested in it
      // raises tables_open_ to 2, and its rows are then passed over.
      if (tables_open_++ == 0) {
        names.emplace_back(attributes.get(TABLE_NS, "name").value_or(""));
        // The sheet's index is its place among the names: with a target of 1, the second name
        // makes 2 - 1 == 1 and switches collecting on.
        active_ = names.size() - 1 == target_;
      }
      return;
    }
    if (!active_ || tables_open_ != 1) return;
    if (name.local == "table-row") {
      rows_repeat_ = 1;
      if (auto r = attributes.get(TABLE_NS, "number-rows-repeated")) {
        auto n = parse_count(*r);
        if (!n) return cell_failure(xml, bad_attribute("table:number-rows-repeated", *r));
        rows_repeat_ = *n;
      }
      col_ = 0;
    } else if (name.local == "table-cell" || name.local == "covered-table-cell") {
      start_cell(xml, name.local == "covered-table-cell", attributes);
    }
  }

  void end(XmlStream& xml, const XmlName& name) override {
    // The depth of the closing element itself, to be compared with the depths stored when elements
    // were opened.
    const std::size_t depth = depth_--;
    if (skip_from_ != 0) {
      if (depth == skip_from_) skip_from_ = 0;
      return;
    }
    if (in_cell_) {
      // Depths and not names tell which element closes, so elements nested in the cell or
      // paragraph cannot end it early.
      if (depth == cell_depth_) return end_cell(xml);
      if (depth == paragraph_depth_) paragraph_depth_ = 0;
      return;
    }
    if (name.ns_id != TABLE_NS) return;
    if (name.local == "table") {
      if (--tables_open_ == 0 && active_) {
        // The wanted sheet is complete; unless names are wanted, the rest is not parsed.
        active_ = false;
        if (!list_all_) xml.finish_early();
      }
    } else if (active_ && tables_open_ == 1 && name.local == "table-row") {
      // Rows advance when they close, so the cells inside still see the row's first position. A
      // row at 3 repeated 5 times puts the next one at 8.
      row_ += rows_repeat_;
    }
  }

  // One run of characters may arrive in several calls, so the pieces are appended. Characters
  // between paragraphs, such as indentation, are dropped.
  void text(XmlStream&, std::string_view chars) override {
    if (skip_from_ == 0 && paragraph_depth_ != 0 && collect_) text_.append(chars);
  }

 private:
  // The active sheet is the one named last, so names.back() is its name. The quoted value is cut
  // to 64 bytes to keep the message short.
  Error bad_attribute(std::string_view attribute, std::string_view value) const {
    return Error::excel_read("sheet \"" + names.back() + "\" cell " + cell_name(row_, col_) +
                             ": invalid " + std::string(attribute) + " \"" +
                             std::string(value.substr(0, 64)) + "\"");
  }

  // A direct read ends the parse here. The listing walk stores the error and clears the cell state
  // instead: with active_ off no more cells are collected, while later sheets still get their
  // names.
  void cell_failure(XmlStream& xml, Error error) {
    if (!list_all_) return xml.fail(std::move(error));
    sheet_error = std::move(error);
    active_ = false;
    in_cell_ = false;
    skip_from_ = 0;
  }

  void start_cell(XmlStream& xml, bool covered, const XmlAttributes& attributes) {
    // Set before anything can fail, because cell_failure clears it again; set later, it would undo
    // that.
    in_cell_ = true;
    cell_depth_ = depth_;
    paragraphs_ = 0;
    paragraph_depth_ = 0;
    cols_repeat_ = 1;
    text_.clear();
    value_ = CellValue{};
    const CellAttributes cell = cell_attributes(attributes);
    // Read before the covered test, since a covered cell adds no value but must still move col_ by
    // its repeat count.
    if (auto r = cell.columns_repeated) {
      auto n = parse_count(*r);
      if (!n) return cell_failure(xml, bad_attribute("table:number-columns-repeated", *r));
      cols_repeat_ = *n;
    }
    type_ = ValueType::None;
    collect_ = false;
    // A covered cell lies under a merged area, whose value belongs to its top-left cell.
    if (covered) return;
    const std::string_view type = cell.value_type.value_or("");
    // The error marker is tested first, so it wins over whatever office:value-type the same cell
    // declares.
    if (cell.calc_value_type.value_or("") == "error") {
      type_ = ValueType::Error;
    } else if (type.empty()) {
      type_ = ValueType::None;
    } else if (type == "float" || type == "percentage" || type == "currency") {
      type_ = ValueType::Number;
      const std::string_view raw = cell.value.value_or("");
      const auto number = parse_number(raw);
      // A missing office:value arrives here as an empty string and fails like a malformed one.
      if (!number) return cell_failure(xml, bad_attribute("office:value", raw));
      value_.number = *number;
    } else if (type == "date" || type == "time") {
      type_ = type == "date" ? ValueType::Date : ValueType::Time;
      const char* attribute = type == "date" ? "date-value" : "time-value";
      const auto raw = type == "date" ? cell.date_value : cell.time_value;
      if (!raw) return cell_failure(xml, bad_attribute(std::string("office:") + attribute, ""));
      // Dates and times are kept as the text of their attribute. collect_ stays off, so the
      // displayed form in the paragraphs is not added to it.
      text_.append(*raw);
    } else if (type == "boolean") {
      type_ = ValueType::Boolean;
      const std::string_view raw = cell.boolean_value.value_or("");
      if (raw == "true" || raw == "1")
        value_.boolean = true;
      else if (raw != "false" && raw != "0")
        return cell_failure(xml, bad_attribute("office:boolean-value", raw));
    } else if (type == "string") {
      type_ = ValueType::String;
      // The attribute takes precedence over the paragraphs: returning here leaves collect_ off, or
      // the text would be stored twice.
      if (auto raw = cell.string_value) {
        text_.append(*raw);
        return;
      }
    } else {
      type_ = ValueType::Other;
    }
    // The types whose value comes from the paragraphs; the others already have theirs from an
    // attribute.
    collect_ = type_ == ValueType::None || type_ == ValueType::String ||
               type_ == ValueType::Error || type_ == ValueType::Other;
  }

  void start_in_cell(const XmlName& name, const XmlAttributes& attributes) {
    // Depth 0 means that no paragraph is open, so this element is a direct child of the cell.
    if (paragraph_depth_ == 0) {
      // Only the cell's paragraphs are its text; annotations, shapes and the rest are not.
      if (name.ns_id == TEXT_NS && (name.local == "p" || name.local == "h")) {
        paragraph_depth_ = depth_;
        // The break goes between paragraphs, not after them: "a" and "b" give "a\nb". The count
        // goes up even when nothing is collected.
        if (paragraphs_++ > 0 && collect_) text_.append("\n");
      } else {
        skip_from_ = depth_;
      }
      return;
    }
    // Inside a paragraph, elements not named here, such as spans, are simply walked through, and
    // their characters reach text() as usual.
    if (name.ns_id == TEXT_NS) {
      if (name.local == "s") {
        std::uint64_t count = 1;
        // A missing or invalid count means one space; text:c="3" gives three. Unlike a bad repeat
        // count, it does not fail the cell.
        if (auto c = attributes.get(TEXT_NS, "c")) count = parse_count(*c).value_or(1);
        if (collect_) text_.append_repeated(' ', count);
      } else if (name.local == "tab") {
        if (collect_) text_.append("\t");
      } else if (name.local == "line-break") {
        if (collect_) text_.append("\n");
      } else if (name.local == "note") {
        skip_from_ = depth_;
      }
    } else if (name.ns_id == DRAW_NS || (name.ns_id == OFFICE_NS && name.local == "annotation")) {
      skip_from_ = depth_;
    }
  }

  // Completes value_ according to type_ and hands it to the builder. Numbers and booleans were
  // parsed in start_cell, so just their kind is left to set.
  void end_cell(XmlStream& xml) {
    in_cell_ = false;
    paragraph_depth_ = 0;
    switch (type_) {
      case ValueType::None:
        // Text without a declared type counts only when there is some; empty paragraphs
        // hold nothing.
        value_.text = text_.take();
        if (!value_.text.empty()) value_.kind = CellKind::Text;
        break;
      case ValueType::Number:
        value_.kind = CellKind::Number;
        break;
      case ValueType::Boolean:
        value_.kind = CellKind::Boolean;
        break;
      case ValueType::Error:
        value_.kind = CellKind::Error;
        value_.text = text_.take();
        break;
      case ValueType::Date:
      case ValueType::Time:
      case ValueType::String:
      case ValueType::Other:
        value_.kind = CellKind::Text;
        value_.text = text_.take();
        break;
    }
    // A single cell, nearly all of them, hands its text over instead of copying it.
    auto ok = rows_repeat_ == 1 && cols_repeat_ == 1
                  ? builder.add(row_, col_, std::move(value_))
                  : builder.add_block(row_, col_, rows_repeat_, cols_repeat_, value_);
    // col_ moves on after the cell is stored, so an error and the builder both refer to its first
    // column. A cell at column 2 repeated 3 times leaves col_ at 5.
    if (!ok) return cell_failure(xml, ok.error());
    col_ += cols_repeat_;
  }

  std::size_t target_;
  bool list_all_;
  bool active_ = false;
  std::size_t tables_open_ = 0;
  // The outermost element has depth 1, which leaves 0 free to mean "none" in skip_from_ and
  // paragraph_depth_.
  std::size_t depth_ = 0;
  std::size_t skip_from_ = 0;  // depth of the element whose subtree is being skipped
  bool in_cell_ = false;
  std::size_t cell_depth_ = 0, paragraph_depth_ = 0, paragraphs_ = 0;
  bool collect_ = false;
  ValueType type_ = ValueType::None;
  // Zero-based position of the current cell, with the size of the block it stands for.
  std::uint64_t row_ = 0, col_ = 0, rows_repeat_ = 1, cols_repeat_ = 1;
  CellValue value_;
  CellText text_;
};

// A stored sheet error comes first: the builder then holds just the cells collected before it,
// which must not pass for a whole sheet.
Result<SparseRange> finish_range(ContentHandler& handler) {
  if (handler.sheet_error) return part_error(FORMAT, CONTENT_PART, std::move(*handler.sheet_error));
  auto built = handler.builder.finish();
  if (!built) return part_error(FORMAT, CONTENT_PART, built.error());
  return std::move(built->range);
}

// Decides whether the kept first sheet may be returned. A limit added to RangeLimits has to be
// compared here too, or a sheet read under another limit would be handed out.
bool same_limits(const RangeLimits& a, const RangeLimits& b) {
  return a.max_rows == b.max_rows && a.max_columns == b.max_columns &&
         a.max_cell_chars == b.max_cell_chars && a.max_text_bytes == b.max_text_bytes;
}

// The names can only be listed by walking the whole of content.xml, so that walk also keeps
// the first sheet under the default limits: reading it next, the usual call, parses nothing.
class OdsWorkbook final : public Workbook {
 public:
  OdsWorkbook(ZipArchive zip, std::vector<std::string> names, Result<SparseRange> first)
      : zip_(std::move(zip)), names_(std::move(names)), first_(std::move(first)) {}

  const std::vector<std::string>& sheet_names() const override { return names_; }

  Result<SparseRange> read_cells(std::size_t index, const RangeLimits& limits) override {
    if (index >= names_.size()) return Error::no_such_sheet();
    // Tests that a result is kept, not that it succeeded: an error found in the first sheet while
    // opening is returned here.
    if (index == 0 && first_ && same_limits(limits, RangeLimits{})) {
      // Moved out, not copied, so it serves one call; reading sheet 0 again walks content.xml
      // anew.
      Result<SparseRange> kept = std::move(*first_);
      first_.reset();
      return kept;
    }
    first_.reset();  // not wanted now; its memory is better free during this walk
    // Without list_all the walk stops once the wanted table closes, and a bad cell ends it with an
    // error.
    ContentHandler handler(index, limits, false);
    if (auto ok = stream_xml_part(zip_, CONTENT_PART, handler, FORMAT); !ok) return ok.error();
    return finish_range(handler);
  }

 private:
  ZipArchive zip_;
  std::vector<std::string> names_;
  std::optional<Result<SparseRange>> first_;
};

}  // namespace

Result<std::unique_ptr<Workbook>> open_ods(std::string_view bytes) {
  auto zip = ZipArchive::open(bytes);
  if (!zip) return std::move(zip).error().in_format(FORMAT);
  const auto mimetype = zip->find("mimetype");
  if (!mimetype || !zip->find(CONTENT_PART)) {
    return Error::excel_read("the package has no mimetype and content.xml").in_format(FORMAT);
  }
  auto type = zip->read_small(*mimetype, 256);
  if (!type) return part_error(FORMAT, "mimetype", type.error());
  // The type must match to the last byte; a document and a template are both accepted.
  if (*type != "application/vnd.oasis.opendocument.spreadsheet" &&
      *type != "application/vnd.oasis.opendocument.spreadsheet-template") {
    return Error::excel_read("the package is not a spreadsheet but \"" + type->substr(0, 100) +
                             "\"")
        .in_format(FORMAT);
  }
  ContentHandler handler(0, RangeLimits{}, true);
  // Broken XML fails the opening, because the list of names would be incomplete.
  if (auto ok = stream_xml_part(*zip, CONTENT_PART, handler, FORMAT); !ok) return ok.error();
  // A bad cell in the first sheet does not fail the opening: the error travels inside first until
  // that sheet is read, and the other sheets stay readable.
  auto first = finish_range(handler);
  return std::unique_ptr<Workbook>(
      new OdsWorkbook(std::move(*zip), std::move(handler.names), std::move(first)));
}

}  // namespace lumaro::workbook
