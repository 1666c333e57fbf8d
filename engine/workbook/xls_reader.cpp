// XLS: the BIFF8 workbook stream of a compound file (Excel 97-2003).
#include <bit>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "engine/cores.hpp"
#include "engine/text/unicode.hpp"
#include "engine/workbook/cfb.hpp"
#include "engine/workbook/range_builder.hpp"
#include "engine/workbook/rk_number.hpp"
#include "engine/workbook/workbook.hpp"

namespace lumaro::workbook {
namespace {

enum : std::uint16_t {
  FORMULA = 0x0006,
  EOF_RECORD = 0x000A,
  DATEMODE = 0x0022,
  FILEPASS = 0x002F,
  CONTINUE = 0x003C,
  BOUNDSHEET = 0x0085,
  MULRK = 0x00BD,
  RSTRING = 0x00D6,
  SST = 0x00FC,
  LABELSST = 0x00FD,
  NUMBER = 0x0203,
  LABEL = 0x0204,
  BOOLERR = 0x0205,
  STRING = 0x0207,
  RK = 0x027E,
  BOF = 0x0809,
};
constexpr std::string_view FORMAT = "XLS";
constexpr std::uint16_t BIFF8 = 0x0600;
constexpr std::uint16_t WORKBOOK_GLOBALS = 0x0005;

Error failure(const std::string& what) { return Error::excel_read(what).in_format(FORMAT); }

std::uint16_t u16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}

std::uint32_t u32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(u16(s, at)) | static_cast<std::uint32_t>(u16(s, at + 2)) << 16;
}

double f64(std::string_view s, std::size_t at) {
  const std::uint64_t bits =
      static_cast<std::uint64_t>(u32(s, at)) | static_cast<std::uint64_t>(u32(s, at + 4)) << 32;
  return std::bit_cast<double>(bits);
}

struct Record {
  std::uint16_t type = 0;
  std::string_view data;
};

// The records of a stream from a given offset: a 2-byte type, a 2-byte length, the data.
class Records {
 public:
  Records(std::string_view stream, std::size_t offset) : stream_(stream), pos_(offset) {}
  /// Nothing at the end of the stream; an error when a record runs past it.
  Result<std::optional<Record>> next() {
    if (pos_ >= stream_.size()) return std::optional<Record>();
    if (stream_.size() - pos_ < 4)
      return failure("a record header runs past the end of the stream");
    Record record{u16(stream_, pos_), {}};
    const std::size_t length = u16(stream_, pos_ + 2);
    if (stream_.size() - pos_ - 4 < length)
      return failure("a record runs past the end of the stream");
    record.data = stream_.substr(pos_ + 4, length);
    pos_ += 4 + length;
    return std::optional<Record>(record);
  }
  std::size_t position() const { return pos_; }
  /// The type of the next record, 0 at the end.
  std::uint16_t peek() const { return stream_.size() - pos_ >= 4 ? u16(stream_, pos_) : 0; }

 private:
  std::string_view stream_;
  std::size_t pos_;
};

// Feeds UTF-16 code units to a CellText (or plain UTF-8 text), joining surrogate pairs; a
// lone half becomes U+FFFD.
class Utf16Sink {
 public:
  explicit Utf16Sink(CellText* text) : text_(text) {}
  explicit Utf16Sink(std::string* plain) : plain_(plain) {}
  void unit(char16_t u) {
    if (high_ != 0) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        put(0x10000 + ((char32_t{high_} - 0xD800) << 10) + (u - 0xDC00));
        high_ = 0;
        return;
      }
      put(0xFFFD);
      high_ = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high_ = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  void finish() {
    if (high_ != 0) put(0xFFFD);
    high_ = 0;
  }
  /// No high surrogate waits for its pair.
  bool idle() const { return high_ == 0; }

 private:
  void put(char32_t c) {
    if (text_ != nullptr) text_->append_code_point(c);
    if (plain_ != nullptr) text::append_utf8(*plain_, c);
  }
  CellText* text_ = nullptr;
  std::string* plain_ = nullptr;
  char16_t high_ = 0;
};

// One record's data and the CONTINUE records after it, read as one sequence of bytes;
// except that character data split by a CONTINUE restates its compression flag in the
// CONTINUE's first byte. Every read says false when the data runs out.
class Continued {
 public:
  Continued(Records& records, std::string_view first) : records_(records), data_(first) {}

  bool skip(std::uint64_t n) {
    while (n > 0) {
      if (pos_ == data_.size() && !advance()) return false;
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(n, data_.size() - pos_));
      pos_ += take;
      n -= take;
    }
    return true;
  }
  bool u8(std::uint8_t& v) {
    while (pos_ == data_.size()) {
      if (!advance()) return false;  // an empty CONTINUE record is stepped over
    }
    v = static_cast<std::uint8_t>(data_[pos_++]);
    return true;
  }
  bool u16v(std::uint16_t& v) {
    std::uint8_t lo = 0, hi = 0;
    if (!u8(lo) || !u8(hi)) return false;
    v = static_cast<std::uint16_t>(lo | hi << 8);
    return true;
  }
  bool u32v(std::uint32_t& v) {
    std::uint16_t lo = 0, hi = 0;
    if (!u16v(lo) || !u16v(hi)) return false;
    v = static_cast<std::uint32_t>(lo) | static_cast<std::uint32_t>(hi) << 16;
    return true;
  }
  // `count` characters, 1 byte each (Latin-1) or 2 (UTF-16LE) as `high` says at the start.
  bool chars(std::size_t count, bool high, CellText* out) {
    Utf16Sink sink(out);
    if (out == nullptr) return skip_chars(count, high);
    while (count > 0) {
      if (pos_ == data_.size()) {
        if (!advance() || pos_ == data_.size()) return false;
        high = (static_cast<unsigned char>(data_[pos_++]) & 0x01) != 0;
        continue;
      }
      const std::size_t width = high ? 2 : 1;
      const std::size_t avail = (data_.size() - pos_) / width;
      if (avail == 0) return false;  // half a UTF-16 unit before a record boundary
      const std::size_t take = std::min(count, avail);
      // Runs the text takes whole go in at once; the units between them one by one.
      for (std::size_t i = 0; i < take; ++i) {
        if (sink.idle()) {
          i += out->append_units(data_.data() + pos_ + width * i, take - i, high);
          if (i == take) break;
        }
        sink.unit(high ? static_cast<char16_t>(u16(data_, pos_ + 2 * i))
                       : static_cast<char16_t>(static_cast<unsigned char>(data_[pos_ + i])));
      }
      pos_ += take * width;
      count -= take;
    }
    sink.finish();
    return true;
  }

 private:
  bool skip_chars(std::size_t count, bool high) {
    while (count > 0) {
      if (pos_ == data_.size()) {
        if (!advance() || pos_ == data_.size()) return false;
        high = (static_cast<unsigned char>(data_[pos_++]) & 0x01) != 0;
        continue;
      }
      const std::size_t width = high ? 2 : 1;
      const std::size_t take = std::min(count, (data_.size() - pos_) / width);
      if (take == 0) return false;
      pos_ += take * width;
      count -= take;
    }
    return true;
  }
  bool advance() {
    if (records_.peek() != CONTINUE) return false;
    auto next = records_.next();
    if (!next || !*next) return false;
    data_ = (*next)->data;
    pos_ = 0;
    return true;
  }
  Records& records_;
  std::string_view data_;
  std::size_t pos_ = 0;
};

// XLUnicodeString (2-byte count) or ShortXLUnicodeString (1-byte count), with the rich-text
// runs and phonetic data of the extended form skipped.
bool read_unicode_string(Continued& in, bool short_count, bool extended, CellText* out) {
  std::size_t count = 0;
  if (short_count) {
    std::uint8_t n = 0;
    if (!in.u8(n)) return false;
    count = n;
  } else {
    std::uint16_t n = 0;
    if (!in.u16v(n)) return false;
    count = n;
  }
  std::uint8_t flags = 0;
  if (!in.u8(flags)) return false;
  std::uint16_t runs = 0;
  std::uint32_t phonetic = 0;
  if (extended && (flags & 0x08) != 0 && !in.u16v(runs)) return false;
  if (extended && (flags & 0x04) != 0 && !in.u32v(phonetic)) return false;
  if (!in.chars(count, (flags & 0x01) != 0, out)) return false;
  return in.skip(std::uint64_t{runs} * 4 + phonetic);
}

// A record's fixed part must be there before it is read.
Result<void> need(const Record& record, std::size_t size, const char* what) {
  if (record.data.size() < size) return failure(std::string(what) + " record is too short");
  return {};
}

CellValue rk_cell(std::uint32_t rk) {
  CellValue cell;
  if ((rk & 0x03) == 0x02) {
    cell.kind = CellKind::Integer;
    cell.integer = static_cast<std::int32_t>(rk) >> 2;
  } else {
    cell.kind = CellKind::Number;
    cell.number = rk_number(rk);
  }
  return cell;
}

CellValue number_cell(double value) {
  CellValue cell;
  cell.kind = CellKind::Number;
  cell.number = value;
  return cell;
}

CellValue error_cell(std::uint8_t code) {
  CellValue cell;
  cell.kind = CellKind::Error;
  switch (code) {
    case 0x00:
      cell.text = "#NULL!";
      break;
    case 0x07:
      cell.text = "#DIV/0!";
      break;
    case 0x0F:
      cell.text = "#VALUE!";
      break;
    case 0x17:
      cell.text = "#REF!";
      break;
    case 0x1D:
      cell.text = "#NAME?";
      break;
    case 0x24:
      cell.text = "#NUM!";
      break;
    case 0x2A:
      cell.text = "#N/A";
      break;
    default:
      cell.text = "#ERROR";
      break;
  }
  return cell;
}

CellValue bool_cell(bool value) {
  CellValue cell;
  cell.kind = CellKind::Boolean;
  cell.boolean = value;
  return cell;
}

// The cell whose FORMULA record gave a text result: the text follows in a STRING record.
using PendingString = std::optional<std::pair<std::uint16_t, std::uint16_t>>;

// A text cell from a LABEL, RSTRING or STRING record, whose text starts at `data` and may run on
// into CONTINUE records.
Result<void> add_text_cell(Records& records, std::string_view data, std::uint16_t row,
                           std::uint16_t col, const char* what, RangeBuilder& builder,
                           CellText& text) {
  Continued in(records, data);
  if (!read_unicode_string(in, false, false, &text))
    return failure(what + cell_name(row, col) + " is cut short");
  CellValue cell;
  cell.kind = CellKind::Text;
  cell.text = text.take();
  return builder.add(row, col, std::move(cell));
}

// A FORMULA record holds its cached result: a number, or a flag saying what kind it is.
Result<void> add_formula_cell(const Record& r, RangeBuilder& builder, PendingString& pending) {
  if (auto ok = need(r, 20, "FORMULA"); !ok) return ok.error();
  const std::uint16_t row = u16(r.data, 0);
  const std::uint16_t col = u16(r.data, 2);
  pending.reset();
  if (u16(r.data, 12) != 0xFFFF) return builder.add(row, col, number_cell(f64(r.data, 6)));
  switch (static_cast<std::uint8_t>(r.data[6])) {
    case 0:
      pending.emplace(row, col);
      return {};  // the text follows in STRING
    case 1:
      return builder.add(row, col, bool_cell(r.data[8] != 0));
    case 2:
      return builder.add(row, col, error_cell(static_cast<std::uint8_t>(r.data[8])));
    default:
      return {};  // an empty text result: an empty cell
  }
}

// Adds the value one record of a sheet's substream holds, if it holds one.
Result<void> add_cell_record(const Record& r, Records& records, RangeBuilder& builder,
                             CellText& text, PendingString& pending) {
  switch (r.type) {
    case LABELSST: {
      if (auto ok = need(r, 10, "LABELSST"); !ok) return ok.error();
      return builder.add_shared(u16(r.data, 0), u16(r.data, 2), u32(r.data, 6));
    }
    case LABEL:
    case RSTRING: {
      if (auto ok = need(r, 9, "LABEL"); !ok) return ok.error();
      return add_text_cell(records, r.data.substr(6), u16(r.data, 0), u16(r.data, 2),
                           "the text of cell ", builder, text);
    }
    case RK: {
      if (auto ok = need(r, 10, "RK"); !ok) return ok.error();
      return builder.add(u16(r.data, 0), u16(r.data, 2), rk_cell(u32(r.data, 6)));
    }
    case MULRK: {
      if (r.data.size() < 6 || (r.data.size() - 6) % 6 != 0)
        return failure("MULRK record has a wrong length");
      const std::uint16_t row = u16(r.data, 0);
      const std::uint16_t col = u16(r.data, 2);
      const std::size_t count = (r.data.size() - 6) / 6;
      for (std::size_t i = 0; i < count; ++i) {
        auto added = builder.add(row, col + i, rk_cell(u32(r.data, 4 + 6 * i + 2)));
        if (!added) return added;
      }
      return {};
    }
    case NUMBER: {
      if (auto ok = need(r, 14, "NUMBER"); !ok) return ok.error();
      return builder.add(u16(r.data, 0), u16(r.data, 2), number_cell(f64(r.data, 6)));
    }
    case BOOLERR: {
      if (auto ok = need(r, 8, "BOOLERR"); !ok) return ok.error();
      const auto value = static_cast<std::uint8_t>(r.data[6]);
      return builder.add(u16(r.data, 0), u16(r.data, 2),
                         r.data[7] != 0 ? error_cell(value) : bool_cell(value != 0));
    }
    case FORMULA:
      return add_formula_cell(r, builder, pending);
    case STRING: {
      if (!pending) return {};
      const auto [row, col] = *pending;
      pending.reset();
      return add_text_cell(records, r.data, row, col, "the formula result of cell ", builder, text);
    }
    default:
      return {};  // BLANK and MULBLANK carry formatting only; other records hold no values
  }
}

bool is_value_record(std::uint16_t type) {
  return type == LABELSST || type == LABEL || type == RSTRING || type == RK || type == MULRK ||
         type == NUMBER || type == BOOLERR || type == FORMULA;
}

// Where a sheet's substream, from just after its BOF record, can be cut so that each piece
// reads as it would within the one pass: before the first value record of each row that comes
// after the rows before it, where no formula waits for its STRING record; and where the
// substream's records end, at its EOF record. Only the record headers, the rows and the
// formulas' result flags are read. False where the records do not frame, a chart or other
// substream is embedded, or the rows do not only rise: the one pass then decides.
bool find_row_starts(std::string_view stream, std::size_t from, std::vector<std::uint64_t>& starts,
                     std::size_t& end) {
  std::size_t pos = from;
  bool pending = false;  // a FORMULA whose text result follows in a STRING record
  bool any = false;
  std::uint16_t last_row = 0;
  for (;;) {
    if (stream.size() - pos < 4) return false;
    const std::uint16_t type = u16(stream, pos);
    const std::size_t length = u16(stream, pos + 2);
    if (stream.size() - pos - 4 < length) return false;
    const std::string_view data = stream.substr(pos + 4, length);
    if (type == BOF) return false;
    if (type == EOF_RECORD) {
      end = pos;
      return true;
    }
    if (is_value_record(type)) {
      if (data.size() < 2) return false;
      const std::uint16_t row = u16(data, 0);
      if (any && row < last_row) return false;
      if ((!any || row > last_row) && !pending) starts.push_back(pos);
      any = true;
      last_row = row;
    }
    if (type == FORMULA) {
      if (data.size() < 20) return false;
      pending = u16(data, 12) == 0xFFFF && data[6] == 0;
    } else if (type == STRING) {
      pending = false;
    }
    pos += 4 + length;
  }
}

// The records of [from, to) of a sheet's substream, none of them BOF or EOF, into `builder`.
Result<void> read_cell_records(std::string_view stream, std::size_t from, std::size_t to,
                               RangeBuilder& builder, const RangeLimits& limits) {
  Records records(stream.substr(0, to), from);
  CellText text(limits.max_cell_chars);
  PendingString pending;
  for (;;) {
    auto next = records.next();
    if (!next) return next.error();
    if (!*next) return {};
    if (auto added = add_cell_record(**next, records, builder, text, pending); !added)
      return added.error();
  }
}

// The cells of a sheet's substream read in pieces; nothing when the one pass must decide
// instead: the cuts cannot be found, a piece fails, or the pieces' rows overlap or break a
// limit together.
std::optional<RangeBuilder> read_sheet_in_pieces(std::string_view stream, std::size_t from,
                                                 const RangeLimits& limits) {
  std::vector<std::uint64_t> rows;
  std::size_t end = 0;
  if (!find_row_starts(stream, from, rows, end) || end - from < RangeBuilder::MIN_PIECES_BYTES)
    return std::nullopt;
  return RangeBuilder::read_in_pieces(
      rows, from, end, limits, [&](std::uint64_t at, std::uint64_t to, RangeBuilder& builder) {
        return read_cell_records(stream, static_cast<std::size_t>(at), static_cast<std::size_t>(to),
                                 builder, limits)
            .has_value();
      });
}

struct Sheet {
  std::uint32_t offset;
};

class XlsWorkbook final : public Workbook {
 public:
  XlsWorkbook(std::string stream, std::vector<std::string> names, std::vector<Sheet> sheets,
              std::optional<std::size_t> sst, bool dates_from_1904)
      : stream_(std::move(stream)),
        names_(std::move(names)),
        sheets_(std::move(sheets)),
        sst_(sst),
        dates_from_1904_(dates_from_1904) {}

  const std::vector<std::string>& sheet_names() const override { return names_; }
  bool dates_from_1904() const override { return dates_from_1904_; }
  Result<SparseRange> read_cells(std::size_t index, const RangeLimits& limits) override;

 private:
  Result<void> fill_shared(BuiltRange& built, std::size_t max_chars) const;

  std::string stream_;
  std::vector<std::string> names_;
  std::vector<Sheet> sheets_;
  std::optional<std::size_t> sst_;  // offset of the SST record
  bool dates_from_1904_ = false;
};

Result<SparseRange> XlsWorkbook::read_cells(std::size_t index, const RangeLimits& limits) {
  if (index >= names_.size()) return Error::no_such_sheet();
  const std::string sheet = "sheet '" + names_.at(index) + "'";
  const std::uint32_t offset = sheets_.at(index).offset;
  if (offset >= stream_.size()) return failure(sheet + " starts outside the workbook stream");
  Records records(stream_, offset);
  auto first = records.next();
  if (!first) return first.error();
  if (!*first || (*first)->type != BOF) return failure(sheet + " does not start with a BOF record");

  // A large sheet is read in pieces where they can be shown to read as the one pass.
  std::optional<RangeBuilder> pieces;
  if (usable_cores() > 1 && stream_.size() - records.position() >= RangeBuilder::MIN_PIECES_BYTES)
    pieces = read_sheet_in_pieces(stream_, records.position(), limits);
  RangeBuilder builder = pieces ? std::move(*pieces) : RangeBuilder(limits);
  CellText text(limits.max_cell_chars);
  PendingString pending_string;
  int depth = pieces ? 0 : 1;  // charts embedded in a sheet are substreams of their own
  while (depth > 0) {
    auto next = records.next();
    if (!next) return next.error();
    if (!*next) return failure(sheet + " ends without an EOF record");  // rows would be lost
    const Record& r = **next;
    if (r.type == BOF) {
      ++depth;
      continue;
    }
    if (r.type == EOF_RECORD) {
      --depth;
      continue;
    }
    if (depth > 1) continue;
    if (auto added = add_cell_record(r, records, builder, text, pending_string); !added)
      return added.error();
  }

  auto built = builder.finish();
  if (!built) return std::move(built).error().in_format(FORMAT);
  if (auto ok = fill_shared(*built, limits.max_cell_chars); !ok) return ok.error();
  return std::move(built->range);
}

// Walks the shared-string table once, decoding only the strings that cells use.
Result<void> XlsWorkbook::fill_shared(BuiltRange& built, std::size_t max_chars) const {
  if (built.shared.empty()) return {};
  if (!sst_) return failure("a text cell refers to a shared string table that is missing");
  Records records(stream_, *sst_);
  auto sst = records.next();
  if (!sst) return sst.error();
  const Record& r = **sst;
  if (r.data.size() < 8) return failure("SST record is too short");
  const std::uint32_t unique = u32(r.data, 4);
  Continued in(records, r.data.substr(8));
  SharedStringFill fill(built);
  CellText text(max_chars);
  for (std::uint32_t i = 0; i < unique && !fill.complete(); ++i) {
    if (fill.wanted()) {
      if (!read_unicode_string(in, false, true, &text))
        return failure("the shared string table is cut short");
      if (auto ok = fill.put(text.take()); !ok) return std::move(ok).error().in_format(FORMAT);
    } else {
      if (!read_unicode_string(in, false, true, nullptr))
        return failure("the shared string table is cut short");
      fill.skip();
    }
  }
  if (auto done = fill.finish(); !done) return std::move(done).error().in_format(FORMAT);
  return {};
}

std::string decode_name(std::string_view data) {
  // ShortXLUnicodeString: a 1-byte count, the flags, the characters; no CONTINUE applies.
  std::string out;
  if (data.size() < 2) return out;
  const std::size_t count = static_cast<unsigned char>(data[0]);
  const bool high = (static_cast<unsigned char>(data[1]) & 0x01) != 0;
  const std::size_t width = high ? 2 : 1;
  const std::size_t avail = std::min(count, (data.size() - 2) / width);
  Utf16Sink sink(&out);
  for (std::size_t i = 0; i < avail; ++i) {
    sink.unit(high ? static_cast<char16_t>(u16(data, 2 + 2 * i))
                   : static_cast<char16_t>(static_cast<unsigned char>(data[2 + i])));
  }
  sink.finish();
  return out;
}

}  // namespace

Result<std::unique_ptr<Workbook>> open_xls(std::string_view bytes) {
  auto file = CompoundFile::open(bytes);
  if (!file) return std::move(file).error().in_format(FORMAT);
  const char* name = file->has_stream("Workbook") ? "Workbook"
                     : file->has_stream("Book")   ? "Book"
                                                  : nullptr;
  // A password-protected XLSX or XLSB is a compound file holding the encrypted package.
  if (name == nullptr && file->has_stream("EncryptedPackage"))
    return Error::encrypted_workbook(std::string(FORMAT));
  if (name == nullptr) return failure("the compound file holds no Workbook stream");
  auto stream = file->read_stream(name);
  if (!stream) return std::move(stream).error().in_format(FORMAT);

  Records records(*stream, 0);
  auto first = records.next();
  if (!first) return first.error();
  if (!*first || (*first)->type != BOF || (*first)->data.size() < 4) {
    return failure("the workbook stream does not start with a BOF record");
  }
  if (u16((*first)->data, 0) != BIFF8)
    return failure("only BIFF8 workbooks (Excel 97 and later) are supported");
  if (u16((*first)->data, 2) != WORKBOOK_GLOBALS)
    return failure("the workbook stream does not start with its globals");

  std::vector<std::string> names;
  std::vector<Sheet> sheets;
  std::optional<std::size_t> sst;
  bool dates_from_1904 = false;
  for (;;) {
    const std::size_t offset = records.position();
    auto next = records.next();
    if (!next) return next.error();
    if (!*next) return failure("the workbook globals end without an EOF record");
    const Record& r = **next;
    if (r.type == EOF_RECORD) break;
    if (r.type == FILEPASS) return Error::encrypted_workbook(std::string(FORMAT));
    if (r.type == BOUNDSHEET) {
      if (r.data.size() < 8) return failure("BOUNDSHEET record is too short");
      // Worksheets, macro sheets and chart sheets are sheets; Visual Basic modules are not.
      if (static_cast<std::uint8_t>(r.data[5]) <= 2) {
        sheets.push_back({u32(r.data, 0)});
        names.push_back(decode_name(r.data.substr(6)));
      }
    } else if (r.type == SST && !sst) {
      sst = offset;
    } else if (r.type == DATEMODE && r.data.size() >= 2) {
      dates_from_1904 = u16(r.data, 0) == 1;
    }
  }
  return std::unique_ptr<Workbook>(std::make_unique<XlsWorkbook>(
      std::move(*stream), std::move(names), std::move(sheets), sst, dates_from_1904));
}

}  // namespace lumaro::workbook
