#include "engine/table.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "engine/cell_ref.hpp"
#include "engine/cores.hpp"
#include "engine/csv_input.hpp"
#include "engine/excel.hpp"
#include "engine/text/detect.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

bool is_csv_path(std::string_view path) {
  return path.size() > 3 && text::ascii_lower(path).ends_with(".csv");
}

// Adds one data row to the per-column counts, widening them to the row.
void count_cells(const Row& row, std::vector<ColumnStats>& columns) {
  if (columns.size() < row.size()) columns.resize(row.size());
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (text::trim(row[c]).empty()) continue;
    ColumnStats& column = columns[c];
    if (column.filled++ == 0) column.sample = row[c];
  }
}

// Fewer cells than this for each thread, as the header row's width tells, are not worth the
// thread: 2048 rows of a narrow table, a few hundred of a wide export.
constexpr std::size_t CELLS_PER_COUNT = 2048 * 8;

struct Counted {
  std::size_t width = 0;  // past MAX_COLUMNS once a row is that wide: counting stops there
  std::vector<ColumnStats> columns;
};

Counted count_rows(std::span<const Row> rows) {
  Counted counted;
  for (const Row& row : rows) {
    counted.width = std::max(counted.width, row.size());
    if (counted.width > MAX_COLUMNS) break;
    count_cells(row, counted.columns);
  }
  return counted;
}

// The widest row and the counts of the data rows, all but the first: in pieces on up to
// `threads` threads for a large table, each piece's counts joined in row order.
Counted count_data_rows(std::span<const Row> rows, std::size_t threads) {
  if (rows.empty()) return {};
  const std::span<const Row> data = rows.subspan(1);
  const std::size_t width = std::max<std::size_t>(rows[0].size(), 1);
  const std::size_t pieces = piece_count(data.size() * width, CELLS_PER_COUNT, threads);
  std::vector<Counted> parts(pieces);
  run_pieces(pieces, [&](std::size_t k) {
    const std::size_t from = piece_start(data.size(), pieces, k);
    parts[k] = count_rows(data.subspan(from, piece_start(data.size(), pieces, k + 1) - from));
  });
  Counted all = std::move(parts[0]);
  all.width = std::max(all.width, rows[0].size());
  for (std::size_t k = 1; k < pieces; ++k) {
    Counted& part = parts[k];
    all.width = std::max(all.width, part.width);
    if (all.columns.size() < part.columns.size()) all.columns.resize(part.columns.size());
    for (std::size_t c = 0; c < part.columns.size(); ++c) {
      all.columns[c].filled += part.columns[c].filled;
      if (all.columns[c].sample.empty()) all.columns[c].sample = std::move(part.columns[c].sample);
    }
  }
  return all;
}

}  // namespace

std::string column_name(std::size_t index) { return column_letters(index); }

Result<Table> read_table(std::string_view path, std::string_view data, std::size_t sheet,
                         std::optional<bool> has_header, std::optional<std::string_view> encoding) {
  return read_table(path, data, sheet, has_header, encoding, usable_cores());
}

Result<Table> read_table(std::string_view path, std::string_view data, std::size_t sheet,
                         std::optional<bool> has_header, std::optional<std::string_view> encoding,
                         std::size_t threads) {
  Table table;
  std::size_t row_limit = MAX_CSV_ROWS;
  if (is_csv_path(path)) {
    text::DecodedText decoded = text::decode_text(data, encoding);
    table.encoding = std::move(decoded.encoding);
    auto rows = read_csv_text(std::move(decoded.text));
    if (!rows) return rows.error();
    table.rows = std::move(*rows);
  } else {
    auto read = read_sheet(data, sheet);
    if (!read) return read.error();
    table.rows = std::move(read->rows);
    table.sheets = std::move(read->sheets);
    table.date_serials = read->serials;
    table.full_width_rows = true;
    row_limit = MAX_SHEET_ROWS;
  }

  // An empty sheet of a workbook with other sheets still gives a table, so the user can
  // pick another sheet.
  if (table.rows.empty() && table.sheets.size() < 2) return Error::empty_result();

  // Rows after the first are data whatever the header decision, so they are counted in the
  // pass that finds the width; the first row joins them once it is known to be data.
  Counted counts = count_data_rows(table.rows, threads);
  const std::size_t width = counts.width;
  if (width > MAX_COLUMNS) return Error::too_many_columns(MAX_COLUMNS);
  table.columns = std::move(counts.columns);

  ColumnMapping value_guess;
  ColumnMapping header_guess;
  if (!table.rows.empty() && !table.rows[0].empty()) {
    const Row& first = table.rows[0];
    value_guess = guess_from_values(first);
    header_guess = guess_header_row(first);
  }

  // A first row where any cell looks like an address or a phone is data, whatever else it holds.
  const bool header = has_header.value_or(value_guess.empty() && !header_guess.empty());
  if (header) {
    if (table.rows.empty()) {
      table.rows.emplace_back();
    } else {
      Row& first = table.rows[0];
      if (first.size() < width) {
        RowBuilder named;
        for (const std::string_view cell : first) named.add(cell);
        for (std::size_t k = first.size(); k < width; ++k) named.add(column_name(k));
        first = named.take();
      }
    }
    table.guessed_mapping = std::move(header_guess);
    table.has_header = true;
  } else {
    RowBuilder generated;
    for (std::size_t k = 0; k < width; ++k) generated.add(column_name(k));
    table.rows.insert(table.rows.begin(), generated.take());
    table.guessed_mapping = std::move(value_guess);
    table.has_header = false;
    // A workbook's first row came as wide as the range; as data it ends at its last
    // non-empty cell like the others, so that equal rows stay equal.
    if (table.full_width_rows && table.rows.size() > 1) {
      Row& former = table.rows[1];
      std::size_t kept = former.size();
      while (kept > 0 && former[kept - 1].empty()) --kept;
      if (kept < former.size()) former.resize(kept);
    }
    // The former first row is data and comes before every row counted so far.
    std::vector<ColumnStats> counted = std::move(table.columns);
    table.columns.assign(counted.size(), ColumnStats{});
    if (table.rows.size() > 1) count_cells(table.rows[1], table.columns);
    for (std::size_t c = 0; c < counted.size(); ++c) {
      table.columns[c].filled += counted[c].filled;
      if (table.columns[c].sample.empty()) table.columns[c].sample = std::move(counted[c].sample);
    }
  }
  table.columns.resize(width);

  // The readers stop one row past the limit; a file exactly that long without a header
  // row is caught only here, once its generated header is in place.
  if (table.rows.size() > row_limit + 1) return Error::too_many_rows(row_limit);
  return table;
}

}  // namespace lumaro
