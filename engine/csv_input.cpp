#include "engine/csv_input.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/model.hpp"
#include "engine/text/detect.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

// CR LF becomes LF, then every remaining CR becomes LF: one pass, in place, moving the
// runs between carriage returns.
std::string normalize_line_breaks(std::string text) {
  std::size_t cr = text.find('\r');
  if (cr == std::string::npos) return text;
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
  return text;
}

// Splits one record at a time and keeps the rows that hold a non-blank cell. Blank cells
// are counted, not stored, until a non-blank one follows, so a line of nothing but
// delimiters costs no memory however long it is. A kept row wider than the table allows
// fails the read, but only once the whole text has been checked against the row limit, so
// the error is the one that table assembly would give; no cell past the limit is stored.
class RecordReader {
 public:
  RecordReader(std::string_view text, char delimiter)
      : text_(text), delimiter_(delimiter), has_nul_(text.find('\0') != std::string_view::npos) {}

  Result<std::vector<Row>> read_all() {
    std::vector<Row> rows;
    std::size_t kept = 0;
    bool too_wide = false;
    while (pos_ <= text_.size()) {
      const bool record_ends = read_field();
      if (!record_ends) continue;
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
    while (pos < text_.size() && text_[pos] != delimiter_ && text_[pos] != '\n') ++pos;
    return pos;
  }

  // A cleaned cell is trimmed, so it is blank exactly when it is empty.
  void add_cell(std::string_view raw) {
    ++record_cells_;
    // The text holds no CR any more; without a NUL, a field no longer in bytes than the
    // cap is in characters needs trimming alone, which is what sanitize_text would do.
    std::string cell = !has_nul_ && raw.size() <= MAX_LONG_TEXT_CHARS ? std::string(text::trim(raw))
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
  bool has_nul_;
  std::size_t pos_ = 0;
  std::string quoted_;
  Row row_;
  std::size_t pending_blanks_ = 0;
  std::size_t record_cells_ = 0;
  bool record_has_value_ = false;
  bool skip_cells_ = false;  // a row was too wide: the read fails, nothing more is kept
};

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
  const std::string text = normalize_line_breaks(text::decode_text_bytes(bytes));
  const std::string_view view(text);
  const char delimiter = detect_delimiter(view.substr(0, view.find('\n')));
  return RecordReader(view, delimiter).read_all();
}

}  // namespace lumaro
