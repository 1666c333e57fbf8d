#include "engine/csv_input.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/excel.hpp"
#include "engine/model.hpp"
#include "engine/text/detect.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

// CR LF becomes LF, then every remaining CR becomes LF: one pass, in place, moving the
// runs between carriage returns.
void normalize_line_breaks(std::string& text) {
  std::size_t cr = text.find('\r');
  if (cr == std::string::npos) return;
  std::size_t out = cr;
  while (cr != std::string::npos) {
    text[out++] = '\n';
    std::size_t from = cr + 1;
    if (from < text.size() && text[from] == '\n') ++from;
    cr = text.find('\r', from);
    const std::size_t run = (cr == std::string::npos ? text.size() : cr) - from;
    std::memmove(text.data() + out, text.data() + from, run);
    out += run;
  }
  text.resize(out);
}

// Splits one record at a time and keeps the rows that hold a non-blank cell. Blank cells
// are counted, not stored, until a non-blank one follows, so a line of nothing but
// delimiters costs no memory however long it is. A kept row wider than the table allows
// fails the read, but only once the whole text has been checked against the row limit, so
// the error is the one that table assembly would give; no cell past the limit is stored.
class RecordReader {
 public:
  // The first record is split at `first`, every later one at `rest`.
  RecordReader(std::string_view text, char first, char rest)
      : text_(text),
        delimiter_(first),
        rest_delimiter_(rest),
        has_nul_(text.find('\0') != std::string_view::npos) {}

  Result<std::vector<Row>> read_all() {
    std::vector<Row> rows;
    std::size_t kept = 0;
    bool too_wide = false;
    while (pos_ <= text_.size()) {
      const bool record_ends = read_field();
      if (!record_ends) continue;
      delimiter_ = rest_delimiter_;
      if (record_has_value_) {
        // The limit is one header row plus MAX_CSV_ROWS data rows.
        if (kept == MAX_CSV_ROWS + 1) return Error::too_many_rows(MAX_CSV_ROWS);
        ++kept;
        if (record_cells_ > MAX_COLUMNS && !too_wide) {
          too_wide = true;
          rows = std::vector<Row>();
        }
        if (!too_wide) {
          row_.resize(row_.size() + pending_blanks_);
          const std::size_t width = row_.size();
          rows.push_back(std::move(row_));
          row_ = Row();
          row_.reserve(width);
        }
      }
      row_.clear();
      pending_blanks_ = 0;
      record_cells_ = 0;
      record_has_value_ = false;
      skip_cells_ = too_wide;
      if (pos_ >= text_.size()) break;
    }
    if (too_wide) return Error::too_many_columns(MAX_COLUMNS);
    return rows;
  }

 private:
  // Reads the field at pos_ and moves past its delimiter or line feed; true when the field
  // was the record's last one.
  bool read_field() {
    std::string_view raw;
    if (pos_ < text_.size() && text_[pos_] == '"') {
      read_quoted();
      raw = quoted_;
    } else {
      const std::size_t end = field_end(pos_);
      raw = text_.substr(pos_, end - pos_);
      pos_ = end;
    }
    add_cell(raw);
    if (pos_ >= text_.size()) {
      pos_ = text_.size() + 1;  // the text's last record is complete
      return true;
    }
    // A line feed at the very end of the text ends the last record and starts none.
    return text_[pos_++] == '\n';
  }

  // A quoted field ends at the next single quote, a doubled quote stands for one, and the
  // text after the closing quote up to the delimiter or line end is kept unchanged. A
  // field that is never closed runs to the end of the text.
  void read_quoted() {
    quoted_.clear();
    ++pos_;
    for (;;) {
      const std::size_t quote = text_.find('"', pos_);
      if (quote == std::string_view::npos) {
        quoted_.append(text_.substr(pos_));
        pos_ = text_.size();
        return;
      }
      quoted_.append(text_.substr(pos_, quote - pos_));
      if (quote + 1 < text_.size() && text_[quote + 1] == '"') {
        quoted_.push_back('"');
        pos_ = quote + 2;
        continue;
      }
      pos_ = quote + 1;
      break;
    }
    const std::size_t end = field_end(pos_);
    quoted_.append(text_.substr(pos_, end - pos_));
    pos_ = end;
  }

  // The next delimiter or line feed at or after `from`, or the text's end.
  std::size_t field_end(std::size_t from) const {
    std::size_t pos = from;
    // Eight bytes at a time while none of them ends the field.
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    const std::uint64_t delimiters = ONES * static_cast<unsigned char>(delimiter_);
    const std::uint64_t line_feeds = ONES * '\n';
    while (text_.size() - pos >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text_.data() + pos, sizeof word);
      const std::uint64_t a = word ^ delimiters;
      const std::uint64_t b = word ^ line_feeds;
      if ((((a - ONES) & ~a) | ((b - ONES) & ~b)) & HIGHS) break;  // a zero byte in either
      pos += 8;
    }
    while (pos < text_.size() && text_[pos] != delimiter_ && text_[pos] != '\n') ++pos;
    return pos;
  }

  // A cleaned cell is trimmed, so it is blank exactly when it is empty.
  void add_cell(std::string_view raw) {
    ++record_cells_;
    // The apostrophe our own writers put before "=", "+", "-" or "@" is no part of the value.
    raw = strip_formula_guard(text::trim(raw));
    // The text holds no CR any more; without a NUL, a field no longer in bytes than the
    // cap is in characters needs trimming alone, which is what sanitize_text would do.
    std::string cell = !has_nul_ && raw.size() <= MAX_LONG_TEXT_CHARS
                           ? std::string(text::trim(raw))
                           : sanitize_text(raw, MAX_LONG_TEXT_CHARS);
    if (cell.empty()) {
      ++pending_blanks_;
      return;
    }
    record_has_value_ = true;
    if (skip_cells_ || record_cells_ > MAX_COLUMNS) return;
    row_.resize(row_.size() + pending_blanks_);
    pending_blanks_ = 0;
    row_.push_back(std::move(cell));
  }

  std::string_view text_;
  char delimiter_;
  char rest_delimiter_;
  bool has_nul_;
  std::size_t pos_ = 0;
  std::string quoted_;
  Row row_;
  std::size_t pending_blanks_ = 0;
  std::size_t record_cells_ = 0;
  bool record_has_value_ = false;
  bool skip_cells_ = false;  // a row was too wide: the read fails, nothing more is kept
};

// How one line splits at a delimiter: its cells, and its width up to the last cell that is
// not blank. Quotes are honoured within the line; a quote left open ends the count.
struct LineShape {
  std::size_t cells = 1;
  std::size_t width = 0;
};

LineShape line_shape(std::string_view line, char delimiter) {
  LineShape shape;
  bool field_start = true;
  bool in_quote = false;
  bool has_value = false;
  for (std::size_t pos = 0; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (in_quote) {
      if (c != '"') {
        has_value = true;
      } else if (pos + 1 < line.size() && line[pos + 1] == '"') {
        ++pos;
        has_value = true;
      } else {
        in_quote = false;
      }
      continue;
    }
    if (field_start && c == '"') {
      in_quote = true;
      field_start = false;
      continue;
    }
    field_start = false;
    if (c == delimiter) {
      if (has_value) shape.width = shape.cells;
      ++shape.cells;
      field_start = true;
      has_value = false;
    } else if (c != ' ' && c != '\t') {
      has_value = true;
    }
  }
  if (has_value) shape.width = shape.cells;
  return shape;
}

bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Lines after the first that the delimiter mend looks at; it never reads further.
constexpr std::size_t MENDING_SAMPLE_LINES = 100;

// The delimiter of the lines after the first: the first line's own, unless it leaves most
// of them a single cell while another delimiter splits every one of them into at least the
// first line's width and at most its number of cells (a comma header over tab-separated
// lines edited by hand). Files whose lines agree are read as they always were.
char rest_delimiter(std::string_view text, char first) {
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos) return first;
  const LineShape header = line_shape(text.substr(0, first_end), first);
  if (header.width < 2) return first;
  std::vector<std::string_view> sample;
  std::size_t from = first_end + 1;
  while (from < text.size() && sample.size() < MENDING_SAMPLE_LINES) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::string_view line = text.substr(from, end - from);
    if (!is_blank_line(line)) sample.push_back(line);
    from = end + 1;
  }
  const auto single = std::count_if(sample.begin(), sample.end(), [&](std::string_view line) {
    return line_shape(line, first).cells == 1;
  });
  if (sample.empty() || static_cast<std::size_t>(single) * 2 <= sample.size()) return first;
  for (const char other : {',', ';', '\t'}) {
    if (other == first) continue;
    const bool splits_all = std::all_of(sample.begin(), sample.end(), [&](std::string_view line) {
      const std::size_t cells = line_shape(line, other).cells;
      return cells >= header.width && cells <= header.cells;
    });
    if (splits_all) return other;
  }
  return first;
}

}  // namespace

char detect_delimiter(std::string_view line) {
  const auto commas = std::count(line.begin(), line.end(), ',');
  const auto semicolons = std::count(line.begin(), line.end(), ';');
  const auto tabs = std::count(line.begin(), line.end(), '\t');
  const auto most = std::max({commas, semicolons, tabs});
  if (commas == most) return ',';
  if (semicolons == most) return ';';
  return '\t';
}

Result<std::vector<Row>> read_csv(std::string_view bytes) {
  return read_csv_text(text::decode_text_bytes(bytes));
}

Result<std::vector<Row>> read_csv_text(std::string text) {
  normalize_line_breaks(text);
  const std::string_view view(text);
  const char delimiter = detect_delimiter(view.substr(0, view.find('\n')));
  return RecordReader(view, delimiter, rest_delimiter(view, delimiter)).read_all();
}

}  // namespace lumaro
