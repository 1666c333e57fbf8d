// The XLSB reader: the OOXML package holding BIFF12 record streams.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/cores.hpp"
#include "engine/text/unicode.hpp"
#include "engine/workbook/package.hpp"
#include "engine/workbook/range_builder.hpp"
#include "engine/workbook/rk_number.hpp"
#include "engine/workbook/workbook.hpp"

namespace lumaro::workbook {
namespace {

constexpr std::string_view FORMAT = "XLSB";
constexpr std::string_view WORKBOOK_PART = "xl/workbook.bin";
constexpr std::uint32_t MAX_ROW_INDEX = 1048575;
constexpr std::uint32_t MAX_COL_INDEX = 16383;
// Records that are parsed are buffered whole; a cell record holds at most a 32767-character
// string and its formula, so anything near this size is damage, not data.
constexpr std::uint64_t MAX_RECORD_BYTES = 16u << 20;

enum Record : std::uint32_t {
  ROW_HDR = 0,
  CELL_BLANK = 1,
  CELL_RK = 2,
  CELL_ERROR = 3,
  CELL_BOOL = 4,
  CELL_REAL = 5,
  CELL_ST = 6,
  CELL_ISST = 7,
  FMLA_STRING = 8,
  FMLA_NUM = 9,
  FMLA_BOOL = 10,
  FMLA_ERROR = 11,
  // The short forms leave out the column: it follows the previous cell of the row.
  SHORT_BLANK = 12,
  SHORT_RK = 13,
  SHORT_ERROR = 14,
  SHORT_BOOL = 15,
  SHORT_REAL = 16,
  SHORT_ST = 17,
  SHORT_ISST = 18,
  SST_ITEM = 19,
  CELL_RSTRING = 62,
  END_SHEET_DATA = 146,
  WB_PROP = 153,
  BUNDLE_SH = 156,
};

std::string error_text(std::uint8_t code) {
  switch (code) {
    case 0x00:
      return "#NULL!";
    case 0x07:
      return "#DIV/0!";
    case 0x0F:
      return "#VALUE!";
    case 0x17:
      return "#REF!";
    case 0x1D:
      return "#NAME?";
    case 0x24:
      return "#NUM!";
    case 0x2A:
      return "#N/A";
    case 0x2B:
      return "#GETTING_DATA";
    default:
      return "#ERR" + std::to_string(code);
  }
}

// UTF-16LE code units to scalar values; an unpaired surrogate becomes U+FFFD.
template <class Sink>
void decode_utf16le(std::string_view bytes, Sink&& sink) {
  char16_t high = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (high != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        sink(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
        high = 0;
        continue;
      }
      sink(0xFFFD);
      high = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF)
      high = unit;
    else if (unit >= 0xDC00 && unit <= 0xDFFF)
      sink(0xFFFD);
    else
      sink(unit);
  }
  if (high != 0) sink(0xFFFD);
}

// Cell texts of UTF-16LE bytes, cleaned as CellText collects them: leading white space, NUL
// and CR dropped, the rest bounded to `max_chars` characters, as UTF-8.
class WideText {
 public:
  explicit WideText(std::size_t max_chars) : max_chars_(max_chars), text_(max_chars) {}
  std::string collect(std::string_view bytes);

 private:
  std::size_t max_chars_;
  CellText text_;
  std::string scratch_;  // kept from one cell to the next
};

std::string WideText::collect(std::string_view bytes) {
  const std::size_t units = bytes.size() / 2;
  if (units > max_chars_) {
    text_.clear();
    decode_utf16le(bytes, [&](char32_t c) { text_.append_code_point(c); });
    return text_.take();
  }
  // No more units than the bound: it cannot cut the text, so it is converted in one pass.
  if (scratch_.size() < units * 3) scratch_.resize(units * 3);  // a pair of units takes 4 bytes
  char* const begin = scratch_.data();
  char* out = begin;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto unit_at = [p](std::size_t i) {
    return static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  };
  const auto is_surrogate = [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF; };
  bool leading = true;
  std::size_t i = 0;
  for (; i < units; ++i) {
    const char16_t u = unit_at(i);
    if (is_surrogate(u)) break;
    if (u != 0 && u != '\r' && !text::is_white_space(u)) {
      leading = false;
      break;
    }
  }
  // Units outside the surrogates, most of any text, are written one by one, and runs of
  // eight ASCII units other than NUL and CR eight at a time; from the first surrogate on,
  // the rest takes the general decoding.
  for (; i < units && !leading; ++i) {
    while (units - i >= 8 && eight_plain_ascii_units(p + 2 * i, out)) {
      out += 8;
      i += 8;
    }
    if (i == units) break;
    const char16_t u = unit_at(i);
    if (u < 0x80) {
      if (u != 0 && u != '\r') *out++ = static_cast<char>(u);
    } else if (u < 0x800) {
      *out++ = static_cast<char>(0xC0 | (u >> 6));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (!is_surrogate(u)) {
      *out++ = static_cast<char>(0xE0 | (u >> 12));
      *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      break;
    }
  }
  if (i < units) {
    decode_utf16le(bytes.substr(2 * i), [&](char32_t c) {
      if (c == 0 || c == '\r') return;
      if (leading) {
        if (text::is_white_space(c)) return;
        leading = false;
      }
      char encoded[4];
      out = std::copy(encoded, encoded + text::encode_utf8(c, encoded), out);
    });
  }
  return std::string(begin, static_cast<std::size_t>(out - begin));
}

std::string utf16le_to_utf8(std::string_view bytes) {
  std::string out;
  decode_utf16le(bytes, [&](char32_t c) { text::append_utf8(out, c); });
  return out;
}

// Reads one record's payload field by field; every length is checked against what is left.
class Fields {
 public:
  Fields(std::uint32_t type, std::string_view payload) : type_(type), rest_(payload) {}

  Result<std::uint32_t> u32() {
    auto bytes = take(4);
    if (!bytes) return bytes.error();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes->data());
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<std::uint32_t>(p[3]) << 24);
  }
  Result<std::uint8_t> u8() {
    auto bytes = take(1);
    if (!bytes) return bytes.error();
    return static_cast<std::uint8_t>((*bytes)[0]);
  }
  Result<void> skip(std::size_t n) {
    auto bytes = take(n);
    if (!bytes) return bytes.error();
    return {};
  }
  /// The UTF-16LE bytes of an XLWideString; a null XLNullableWideString gives nothing.
  Result<std::string_view> wide_string(bool nullable = false) {
    auto count = u32();
    if (!count) return count.error();
    if (nullable && *count == 0xFFFFFFFFu) return std::string_view{};
    if (*count > rest_.size() / 2) {
      return Error::excel_read("record type " + std::to_string(type_) + ": a string of " +
                               std::to_string(*count) + " characters overruns its record");
    }
    return take(static_cast<std::size_t>(*count) * 2);
  }

 private:
  Result<std::string_view> take(std::size_t n) {
    if (n > rest_.size()) {
      return Error::excel_read("record type " + std::to_string(type_) + " is too short");
    }
    auto out = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return out;
  }
  std::uint32_t type_;
  std::string_view rest_;
};

struct RawRecord {
  std::uint32_t type = 0;
  std::string_view payload;
};

// The records of one part, read from the inflating member or from bytes held whole; records
// nobody parses are skipped without being buffered. A record within one chunk is handed out
// where it lies; only one that spans chunks is copied together.
class RecordStream {
 public:
  explicit RecordStream(ZipMember& member) : member_(&member), size_(member.declared_size()) {}
  explicit RecordStream(std::string_view bytes) : chunk_(bytes), size_(bytes.size()) {}

  /// Next record of a type `wanted` accepts; nothing at the end of the part. The payload
  /// lasts until the next call.
  template <class Wanted>
  Result<std::optional<RawRecord>> next(Wanted&& wanted) {
    for (;;) {
      if (chunk_.empty()) {
        auto more = refill();
        if (!more) return more.error();
        if (!*more) return std::optional<RawRecord>{};
      }
      const std::uint64_t start = offset_;
      std::uint32_t type = 0;
      std::uint64_t size = 0;
      if (auto header = read_header(type, size); !header) return header.error();
      const std::uint64_t remaining = size_ - offset_;
      if (size > remaining) {
        return corrupt("record type " + std::to_string(type) + " at offset " +
                       std::to_string(start) + " claims " + std::to_string(size) +
                       " bytes, but only " + std::to_string(remaining) + " remain");
      }
      if (!wanted(type)) {
        auto skipped = skip(size);
        if (!skipped) return skipped.error();
        continue;
      }
      if (size > MAX_RECORD_BYTES) {
        return corrupt("record type " + std::to_string(type) + " of " + std::to_string(size) +
                       " bytes is too large");
      }
      auto payload = take(type, static_cast<std::size_t>(size));
      if (!payload) return payload.error();
      return std::optional<RawRecord>(RawRecord{type, *payload});
    }
  }

 private:
  static Error corrupt(std::string text) { return Error::excel_read(std::move(text)); }

  // The next chunk of the member in place of the spent one; false at the part's end.
  Result<bool> refill() {
    if (member_ == nullptr) return false;  // bytes held whole come as one chunk
    auto chunk = member_->next();
    if (!chunk) return chunk.error();
    chunk_ = *chunk;
    return !chunk_.empty();
  }

  // The type and size, each of 7-bit groups: at most two bytes of type, four of size.
  Result<void> read_header(std::uint32_t& type, std::uint64_t& size) {
    if (chunk_.size() >= 6) {
      // The whole header lies in the chunk: no byte needs a check of its own.
      const auto* p = reinterpret_cast<const unsigned char*>(chunk_.data());
      std::size_t used = 0;
      type = p[used] & 0x7F;
      if (p[used++] & 0x80) {
        type |= static_cast<std::uint32_t>(p[used] & 0x7F) << 7;
        if (p[used++] & 0x80) return corrupt("invalid record type");
      }
      for (int i = 0;; ++i) {
        const unsigned char b = p[used++];
        size |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) break;
        if (i == 3) return corrupt("invalid record size");
      }
      chunk_.remove_prefix(used);
      offset_ += used;
      return {};
    }
    auto groups = read_groups(2, "invalid record type");
    if (!groups) return groups.error();
    type = static_cast<std::uint32_t>(*groups);
    groups = read_groups(4, "invalid record size");
    if (!groups) return groups.error();
    size = *groups;
    return {};
  }

  // One header field of 7-bit groups, at most `max_bytes` of them, read a byte at a time.
  Result<std::uint64_t> read_groups(int max_bytes, const char* invalid) {
    std::uint64_t value = 0;
    for (int i = 0;; ++i) {
      auto b = byte();
      if (!b) return b.error();
      value |= static_cast<std::uint64_t>(*b & 0x7F) << (7 * i);
      if (!(*b & 0x80)) return value;
      if (i == max_bytes - 1) return corrupt(invalid);
    }
  }

  Result<std::uint8_t> byte() {
    if (chunk_.empty()) {
      auto more = refill();
      if (!more) return more.error();
      if (!*more) return corrupt("the part ends inside a record header");
    }
    ++offset_;
    const auto b = static_cast<std::uint8_t>(chunk_.front());
    chunk_.remove_prefix(1);
    return b;
  }

  // The next `n` bytes as one view: in the chunk itself, or gathered from the chunks they span.
  Result<std::string_view> take(std::uint32_t type, std::size_t n) {
    if (n <= chunk_.size()) {
      const std::string_view out = chunk_.substr(0, n);
      chunk_.remove_prefix(n);
      offset_ += n;
      return out;
    }
    spanning_.assign(chunk_);
    chunk_ = {};
    while (spanning_.size() < n) {
      auto more = refill();
      if (!more) return more.error();
      if (!*more) return corrupt("the part ends inside a record of type " + std::to_string(type));
      const std::size_t part = std::min(n - spanning_.size(), chunk_.size());
      spanning_.append(chunk_.substr(0, part));
      chunk_.remove_prefix(part);
    }
    offset_ += n;
    return std::string_view(spanning_);
  }

  Result<void> skip(std::uint64_t n) {
    offset_ += n;
    for (;;) {
      if (n <= chunk_.size()) {
        chunk_.remove_prefix(static_cast<std::size_t>(n));
        return {};
      }
      n -= chunk_.size();
      auto more = refill();
      if (!more) return more.error();
      if (!*more) return corrupt("the part ends inside a record");
    }
  }

  ZipMember* member_ = nullptr;
  std::string_view chunk_;    // the unread rest of the member's current chunk
  std::uint64_t size_ = 0;    // of the whole part
  std::string spanning_;      // a record that spans chunks, copied together
  std::uint64_t offset_ = 0;  // bytes of the part consumed
};

bool is_cell_record(std::uint32_t type) {
  return type <= SHORT_ISST || type == CELL_RSTRING || type == END_SHEET_DATA;
}

std::uint32_t le32(const char* at) {
  const auto* p = reinterpret_cast<const unsigned char*>(at);
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

// Adds the value of one cell record, if it holds one. Its fields are read straight from the
// payload once its size is checked, with the errors Fields would give.
Result<void> add_cell(std::uint32_t type, std::string_view payload, std::uint32_t row,
                      std::uint64_t& next_col, RangeBuilder& builder, WideText& text) {
  const auto too_short = [type] {
    return Error::excel_read("record type " + std::to_string(type) + " is too short");
  };
  // The column: its own field, or for the short records the one after the last.
  std::uint64_t col = next_col;
  if (type < SHORT_BLANK || type == CELL_RSTRING) {
    if (payload.size() < 4) return too_short();
    col = le32(payload.data());
    payload.remove_prefix(4);
  }
  if (col > MAX_COL_INDEX)
    return Error::excel_read("column index " + std::to_string(col) + " is out of range");
  next_col = col + 1;
  if (payload.size() < 4) return too_short();  // style and flags
  payload.remove_prefix(4);
  CellValue value;
  switch (type) {
    case CELL_BLANK:
    case SHORT_BLANK:
      return {};
    case CELL_RK:
    case SHORT_RK:
      if (payload.size() < 4) return too_short();
      value.kind = CellKind::Number;
      value.number = rk_number(le32(payload.data()));
      break;
    case CELL_ERROR:
    case SHORT_ERROR:
    case FMLA_ERROR:
      if (payload.empty()) return too_short();
      value.kind = CellKind::Error;
      value.text = error_text(static_cast<std::uint8_t>(payload[0]));
      break;
    case CELL_BOOL:
    case SHORT_BOOL:
    case FMLA_BOOL:
      if (payload.empty()) return too_short();
      value.kind = CellKind::Boolean;
      value.boolean = payload[0] != 0;
      break;
    case CELL_REAL:
    case SHORT_REAL:
    case FMLA_NUM: {
      if (payload.size() < 8) return too_short();
      double number = 0;
      std::memcpy(&number, payload.data(), sizeof number);  // little-endian hosts only
      if (!std::isfinite(number)) {
        return Error::excel_read("cell " + cell_name(row, col) +
                                 " holds a number that is not finite");
      }
      value.kind = CellKind::Number;
      value.number = number;
      break;
    }
    case CELL_RSTRING:
    case CELL_ST:
    case SHORT_ST:
    case FMLA_STRING: {
      if (type == CELL_RSTRING) {
        if (payload.empty()) return too_short();  // the rich-text flags
        payload.remove_prefix(1);
      }
      // An XLWideString: its count of UTF-16 units, then the units.
      if (payload.size() < 4) return too_short();
      const std::uint32_t units = le32(payload.data());
      if (units > (payload.size() - 4) / 2) {
        return Error::excel_read("record type " + std::to_string(type) + ": a string of " +
                                 std::to_string(units) + " characters overruns its record");
      }
      value.kind = CellKind::Text;
      value.text = text.collect(payload.substr(4, std::size_t{units} * 2));
      break;
    }
    case CELL_ISST:
    case SHORT_ISST:
      if (payload.size() < 4) return too_short();
      return builder.add_shared(row, col, le32(payload.data()));
    default:
      return {};
  }
  return builder.add(row, col, std::move(value));
}

Result<void> read_sheet_cells(RecordStream& records, RangeBuilder& builder,
                              const RangeLimits& limits) {
  std::uint32_t row = 0;
  std::uint64_t next_col = 0;
  WideText text(limits.max_cell_chars);
  for (;;) {
    auto next = records.next(is_cell_record);
    if (!next) return next.error();
    if (!*next || (*next)->type == END_SHEET_DATA) return {};
    const std::uint32_t type = (*next)->type;
    const std::string_view payload = (*next)->payload;
    if (type == ROW_HDR) {
      if (payload.size() < 4)
        return Error::excel_read("record type " + std::to_string(type) + " is too short");
      const std::uint32_t r = le32(payload.data());
      if (r > MAX_ROW_INDEX)
        return Error::excel_read("row index " + std::to_string(r) + " is out of range");
      row = r;
      next_col = 0;
      continue;
    }
    if (auto ok = add_cell(type, payload, row, next_col, builder, text); !ok) return ok;
  }
}

Result<void> read_shared_strings(ZipMember& member, SharedStringFill& fill, std::size_t max_chars) {
  RecordStream records(member);
  WideText text(max_chars);
  while (!fill.complete()) {
    auto next = records.next([](std::uint32_t type) { return type == SST_ITEM; });
    if (!next) return next.error();
    if (!*next) break;
    if (!fill.wanted()) {
      fill.skip();
      continue;
    }
    Fields f(SST_ITEM, (*next)->payload);
    if (auto flags = f.u8(); !flags) return flags.error();
    auto bytes = f.wide_string();
    if (!bytes) return bytes.error();
    if (auto ok = fill.put(text.collect(*bytes)); !ok) return ok;
  }
  return fill.finish();
}

// A sheet read in pieces is held whole meanwhile, so it is at most this size (and its text can
// then never reach a range's text budget).
constexpr std::uint64_t MAX_PIECES_BYTES = 16u << 20;

// Where each row header of a sheet held whole starts, and where its data end (at the end of
// the sheet data, else at the sheet's end): only the record headers are read. False where
// they do not frame the bytes, which the one pass then reports.
bool find_row_headers(std::string_view sheet, std::vector<std::uint64_t>& rows,
                      std::uint64_t& end) {
  const auto* p = reinterpret_cast<const unsigned char*>(sheet.data());
  const std::size_t n = sheet.size();
  std::size_t at = 0;
  while (at < n) {
    const std::size_t start = at;
    // The type: one or two 7-bit groups; the size: one to four.
    std::uint32_t type = p[at] & 0x7F;
    if (p[at++] & 0x80) {
      if (at == n || (p[at] & 0x80)) return false;
      type |= static_cast<std::uint32_t>(p[at++]) << 7;
    }
    std::uint64_t size = 0;
    for (int i = 0;; ++i) {
      if (at == n) return false;
      const unsigned char b = p[at++];
      size |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
      if (i == 3) return false;
    }
    if (size > n - at) return false;
    if (type == END_SHEET_DATA) {
      end = start;
      return true;
    }
    if (type == ROW_HDR) rows.push_back(start);
    at += static_cast<std::size_t>(size);
  }
  return true;
}

// The cells of a sheet held whole, read in pieces cut before row headers. Nothing when the
// one-pass read must decide instead: the records do not frame, a piece fails, or the pieces'
// rows overlap or break a limit together; that read then gives the one-pass outcome. A piece
// reads only whole records from a row header on, so it reads them as the one pass does.
std::optional<RangeBuilder> read_sheet_in_pieces(std::string_view sheet,
                                                 const RangeLimits& limits) {
  std::vector<std::uint64_t> rows;
  std::uint64_t end = sheet.size();
  if (!find_row_headers(sheet, rows, end)) return std::nullopt;
  return RangeBuilder::read_in_pieces(
      rows, 0, end, limits, [&](std::uint64_t at, std::uint64_t to, RangeBuilder& builder) {
        RecordStream records(sheet.substr(at, to - at));
        return read_sheet_cells(records, builder, limits).has_value();
      });
}

class XlsbWorkbook final : public PackageWorkbook {
 public:
  XlsbWorkbook(std::string_view bytes, ZipArchive zip, PackageParts parts)
      : PackageWorkbook(FORMAT, bytes, std::move(zip), std::move(parts)) {}

 private:
  Result<BuiltRange> read_sheet_part(const ZipArchive& zip, const std::string& part,
                                     const RangeLimits& limits) override {
    auto member = open_part(zip, part, FORMAT);
    if (!member) return member.error();
    const std::uint64_t size = member->declared_size();
    if (usable_cores() > 1 && size >= RangeBuilder::MIN_PIECES_BYTES && size <= MAX_PIECES_BYTES) {
      // Held whole, inflated in one call. A member that does not inflate cleanly is read by
      // the one pass, which reports it where and as it always has.
      if (const auto sheet = member->read_whole())
        return finish_sheet(part, read_whole_sheet(*sheet, limits));
    }
    RangeBuilder builder(limits);
    RecordStream records(*member);
    if (auto ok = read_sheet_cells(records, builder, limits); !ok)
      return part_error(FORMAT, part, ok.error());
    if (auto rest = member->drain(); !rest) return part_error(FORMAT, part, rest.error());
    return finish_sheet(part, std::move(builder));
  }

  // A sheet held whole: in pieces where they can be shown to read as one pass, else in one.
  static Result<RangeBuilder> read_whole_sheet(std::string_view sheet, const RangeLimits& limits) {
    if (auto pieces = read_sheet_in_pieces(sheet, limits)) return std::move(*pieces);
    RangeBuilder builder(limits);
    RecordStream records(sheet);
    if (auto ok = read_sheet_cells(records, builder, limits); !ok) return ok.error();
    return builder;
  }

  static Result<BuiltRange> finish_sheet(const std::string& part, Result<RangeBuilder> builder) {
    if (!builder) return part_error(FORMAT, part, builder.error());
    auto built = builder->finish();
    if (!built) return part_error(FORMAT, part, built.error());
    return built;
  }

  Result<void> read_shared_strings_part(const ZipArchive& zip, const std::string& part,
                                        SharedStringFill& fill, std::size_t max_chars) override {
    auto strings = open_part(zip, part, FORMAT);
    if (!strings) return strings.error();
    if (auto ok = read_shared_strings(*strings, fill, max_chars); !ok)
      return part_error(FORMAT, part, ok.error());
    if (auto rest = strings->drain(); !rest) return part_error(FORMAT, part, rest.error());
    return {};
  }
};

struct Bundles {
  std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
  bool dates_from_1904 = false;
};

Result<Bundles> read_bundles(const ZipArchive& zip) {
  auto member = open_part(zip, WORKBOOK_PART, FORMAT);
  if (!member) return member.error();
  RecordStream records(*member);
  Bundles out;
  for (;;) {
    auto next =
        records.next([](std::uint32_t type) { return type == BUNDLE_SH || type == WB_PROP; });
    if (!next) return part_error(FORMAT, WORKBOOK_PART, next.error());
    if (!*next) return out;
    if ((*next)->type == WB_PROP) {
      // The first bit of the workbook properties' flags is the 1904 date system.
      const std::string_view payload = (*next)->payload;
      out.dates_from_1904 = !payload.empty() && (static_cast<unsigned char>(payload[0]) & 1) != 0;
      continue;
    }
    Fields f(BUNDLE_SH, (*next)->payload);
    if (auto ok = f.skip(8); !ok) return part_error(FORMAT, WORKBOOK_PART, ok.error());
    auto id = f.wide_string(true);
    if (!id) return part_error(FORMAT, WORKBOOK_PART, id.error());
    auto name = f.wide_string();
    if (!name) return part_error(FORMAT, WORKBOOK_PART, name.error());
    out.sheets.emplace_back(utf16le_to_utf8(*name), utf16le_to_utf8(*id));
  }
}

}  // namespace

Result<std::unique_ptr<Workbook>> open_xlsb(std::string_view bytes) {
  auto zip = ZipArchive::open(bytes);
  if (!zip) return std::move(zip).error().in_format(FORMAT);
  if (!zip->find(WORKBOOK_PART)) {
    return Error::excel_read("the package has no " + std::string(WORKBOOK_PART)).in_format(FORMAT);
  }
  auto bundles = read_bundles(*zip);
  if (!bundles) return bundles.error();
  auto rels = read_relationships(*zip, WORKBOOK_PART, FORMAT);
  if (!rels) return rels.error();
  auto parts = link_parts(*zip, std::move(bundles->sheets), *rels, "xl/sharedStrings.bin");
  parts.dates_from_1904 = bundles->dates_from_1904;
  return std::unique_ptr<Workbook>(new XlsbWorkbook(bytes, std::move(*zip), std::move(parts)));
}

}  // namespace lumaro::workbook
