#include "engine/csv_input.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/cores.hpp"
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

// What a reader kept of its records, and where it left off.
struct Records {
  std::vector<Row> rows;  // emptied once a kept row is too wide: the read fails then
  std::size_t kept = 0;   // records with a non-blank cell, stored or not
  bool too_wide = false;
  bool too_many = false;  // more kept records than the row limit allows
  // Where the records still to be read begin, when a piece of the text stopped short of its
  // end: its last record runs past the piece, or the row limit was passed in another piece.
  std::size_t resume = std::string_view::npos;
};

// The limit is one header row plus MAX_CSV_ROWS data rows.
constexpr std::size_t MAX_KEPT_RECORDS = MAX_CSV_ROWS + 1;

// Splits one record at a time and keeps the rows that hold a non-blank cell. Blank cells
// are counted, not stored, until a non-blank one follows, so a line of nothing but
// delimiters costs no memory however long it is. A kept row wider than the table allows
// fails the read, but only once the whole text has been checked against the row limit, so
// the error is the one that table assembly would give; no cell past the limit is stored.
class RecordReader {
 public:
  // Reads `text` from `start`, the record there split at `first` and every later one at
  // `rest`. `has_nul` tells whether the whole text, of which `text` may be a part, has one.
  RecordReader(std::string_view text, std::size_t start, char first, char rest, bool has_nul)
      : text_(text), delimiter_(first), rest_delimiter_(rest), has_nul_(has_nul), pos_(start) {}

  // Reads to the end of the text, adding to what `out` holds already; more kept records than
  // the limit set `too_many` and end the read.
  void read_all(Records& out) { read(out, nullptr, false); }

  // Reads the records that begin in one piece of the whole text, the reader's text ending
  // where the piece ends. Every kept record is counted in `kept_everywhere`, shared by all the
  // pieces, and the first one kept after that count passed the limit is left unread, `resume`
  // set to its start. With `open_end` the piece ends just after a line feed and the text goes
  // on: a record that reaches the piece's end without that line feed goes on past it, so it
  // is left unread too.
  void read_piece(Records& out, std::atomic<std::size_t>& kept_everywhere, bool open_end) {
    read(out, &kept_everywhere, open_end);
  }

 private:
  void read(Records& out, std::atomic<std::size_t>* kept_everywhere, bool open_end) {
    skip_cells_ = out.too_wide;
    std::size_t record_start = pos_;
    while (pos_ <= text_.size()) {
      const bool record_ends = read_field();
      if (!record_ends) continue;
      if (open_end && pos_ > text_.size()) {
        out.resume = record_start;  // the record goes on in the next piece
        return;
      }
      delimiter_ = rest_delimiter_;
      if (kept_everywhere != nullptr) {
        // Once the count has passed the limit, no piece reads on: the join decides.
        const std::size_t counted =
            record_has_value_ ? kept_everywhere->fetch_add(1, std::memory_order_relaxed) + 1
                              : kept_everywhere->load(std::memory_order_relaxed);
        if (counted > MAX_KEPT_RECORDS) {
          out.resume = record_start;
          return;
        }
      }
      if (record_has_value_) {
        if (kept_everywhere == nullptr && out.kept == MAX_KEPT_RECORDS) {
          out.too_many = true;
          return;
        }
        ++out.kept;
        if (record_cells_ > MAX_COLUMNS && !out.too_wide) {
          out.too_wide = true;
          out.rows = std::vector<Row>();
        }
        if (!out.too_wide) {
          row_.add_empty(pending_blanks_);
          out.rows.push_back(row_.take());
        }
      }
      row_.clear();
      pending_blanks_ = 0;
      record_cells_ = 0;
      record_has_value_ = false;
      skip_cells_ = out.too_wide;
      if (pos_ >= text_.size()) break;
      record_start = pos_;
    }
  }

  // Reads the field at pos_ and moves past its delimiter or line feed; true when the field
  // was the record's last one.
  bool read_field() {
    std::string_view raw;
    if (pos_ < text_.size() && text_[pos_] == '"') {
      // An empty quoted field, most of a wide export's, ends at its second quote.
      const std::size_t after = pos_ + 2;
      if (after <= text_.size() && text_[pos_ + 1] == '"' &&
          (after == text_.size() || text_[after] == delimiter_ || text_[after] == '\n')) {
        pos_ = after;
      } else {
        read_quoted();
        raw = quoted_;
      }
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
    std::string sanitized;
    std::string_view cell;
    if (!has_nul_ && raw.size() <= MAX_LONG_TEXT_CHARS) {
      cell = text::trim(raw);
    } else {
      sanitized = sanitize_text(raw, MAX_LONG_TEXT_CHARS);
      cell = sanitized;
    }
    if (cell.empty()) {
      ++pending_blanks_;
      return;
    }
    record_has_value_ = true;
    if (skip_cells_ || record_cells_ > MAX_COLUMNS) return;
    row_.add_empty(pending_blanks_);
    pending_blanks_ = 0;
    row_.add(cell);
  }

  std::string_view text_;
  char delimiter_;
  char rest_delimiter_;
  bool has_nul_;
  std::size_t pos_;
  std::string quoted_;
  RowBuilder row_;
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

// A text is read on a thread for each this many bytes, in pieces of at least a fourth of it.
constexpr std::size_t PIECE_BYTES = 128 * 1024;
constexpr std::size_t PIECES_PER_THREAD = 4;

// Where the pieces begin: the first at 0, each other just after the first line feed at or
// past its share of the text before which the text holds an even number of quotes, so that
// no quoted field is open there as far as the quotes tell. A quote inside an unquoted field
// can mislead them; that costs only the read of the rest in one run. Fewer than asked when
// the text has too few such line feeds.
std::vector<std::size_t> piece_starts(std::string_view text, std::size_t pieces) {
  std::vector<std::size_t> starts{0};
  if (pieces < 2) return starts;
  // The quotes in each share of the text, counted at once.
  std::vector<std::size_t> quotes(pieces, 0);
  run_pieces(pieces, [&](std::size_t k) {
    const auto from =
        text.begin() + static_cast<std::ptrdiff_t>(piece_start(text.size(), pieces, k));
    const auto to =
        text.begin() + static_cast<std::ptrdiff_t>(piece_start(text.size(), pieces, k + 1));
    quotes[k] = static_cast<std::size_t>(std::count(from, to, '"'));
  });
  std::size_t pos = 0;     // where the search goes on
  bool open = false;       // whether the quotes before pos are odd in number
  std::size_t before = 0;  // the quotes in the shares before share k
  for (std::size_t k = 1; k < pieces; ++k) {
    before += quotes[k - 1];
    const std::size_t share = piece_start(text.size(), pieces, k);
    if (share >= pos) {
      pos = share;
      open = before % 2 == 1;
    }
    // Where the search for the cut before went past this share, it goes on from there.
    std::size_t cut = std::string_view::npos;
    while (pos < text.size()) {
      const std::size_t next = text.find_first_of("\"\n", pos);
      if (next == std::string_view::npos) break;
      pos = next + 1;
      if (text[next] == '"') {
        open = !open;
      } else if (!open) {
        cut = pos;
        break;
      }
    }
    if (cut == std::string_view::npos || cut >= text.size()) break;
    starts.push_back(cut);
  }
  return starts;
}

Result<std::vector<Row>> finish(Records& records) {
  if (records.too_many) return Error::too_many_rows(MAX_CSV_ROWS);
  if (records.too_wide) return Error::too_many_columns(MAX_COLUMNS);
  return std::move(records.rows);
}

// Reads text whose line breaks are line feeds, in up to `pieces` pieces at once. A piece is
// read as if a record began at its start, which holds while the piece before it ended just
// at the cut: a quoted field can hold line feeds, so a record may run across one. Where it
// does not hold, or the row limit stopped the pieces, the rest is read in one run from where
// the valid records end; the rows, errors and bounds are those of reading it all in one run.
Result<std::vector<Row>> read_lines(std::string_view text, std::size_t pieces) {
  const char first = detect_delimiter(text.substr(0, text.find('\n')));
  const char rest = rest_delimiter(text, first);
  const bool has_nul = text.find('\0') != std::string_view::npos;
  const std::vector<std::size_t> starts = piece_starts(text, pieces);
  if (starts.size() == 1) {
    Records records;
    RecordReader(text, 0, first, rest, has_nul).read_all(records);
    return finish(records);
  }

  std::vector<Records> parts(starts.size());
  std::atomic<std::size_t> kept_everywhere{0};
  run_pieces(starts.size(), [&](std::size_t k) {
    const bool last = k + 1 == starts.size();
    const std::string_view piece = text.substr(0, last ? text.size() : starts[k + 1]);
    RecordReader(piece, starts[k], k == 0 ? first : rest, rest, has_nul)
        .read_piece(parts[k], kept_everywhere, !last);
  });

  Records joined;
  std::size_t rows = 0;
  for (const Records& part : parts) rows += part.rows.size();
  joined.rows.reserve(rows);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    Records& part = parts[k];
    // No more than the limit are kept in all the pieces together: one more stops them.
    joined.kept += part.kept;
    if (part.too_wide && !joined.too_wide) {
      joined.too_wide = true;
      joined.rows = std::vector<Row>();
    }
    if (!joined.too_wide) {
      std::move(part.rows.begin(), part.rows.end(), std::back_inserter(joined.rows));
    }
    part.rows = std::vector<Row>();
    if (part.resume == std::string_view::npos) continue;
    // The later pieces were read from a wrong start or not to their end.
    for (std::size_t later = k + 1; later < parts.size(); ++later) parts[later].rows = {};
    RecordReader(text, part.resume, part.resume == 0 ? first : rest, rest, has_nul)
        .read_all(joined);
    break;
  }
  return finish(joined);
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
  // A thread for each PIECE_BYTES, never more than the cores, and up to four pieces for each,
  // which the threads take as they come free, so that one that starts late or runs slower
  // takes fewer.
  const std::size_t threads = piece_count(text.size(), PIECE_BYTES, usable_cores());
  const std::size_t pieces = threads > 1 ? piece_count(text.size(), PIECE_BYTES / PIECES_PER_THREAD,
                                                       threads * PIECES_PER_THREAD)
                                         : 1;
  return read_lines(text, pieces);
}

Result<std::vector<Row>> read_csv_text(std::string text, std::size_t threads) {
  normalize_line_breaks(text);
  return read_lines(text, std::max<std::size_t>(threads, 1));
}

}  // namespace lumaro
