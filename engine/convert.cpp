#include "engine/convert.hpp"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "engine/analysis.hpp"
#include "engine/cores.hpp"
#include "engine/csv_input.hpp"
#include "engine/duplicates.hpp"
#include "engine/excel.hpp"
#include "engine/table.hpp"
#include "engine/text/detect.hpp"
#include "engine/text/unicode.hpp"
#include "engine/vcf.hpp"

namespace lumaro {
namespace {

// Everything after the last dot, ASCII-lower-cased; empty without a dot or after a final one.
std::string extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  return text::ascii_lower(name.substr(dot + 1));
}

// Removes the rows at `positions` (ascending), keeping the others in order.
void remove_rows(std::vector<Row>& rows, std::span<const std::size_t> positions) {
  std::size_t next = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (next < positions.size() && positions[next] == i) {
      ++next;
      continue;
    }
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  rows.resize(kept);
}

// About the vCard text the data rows at positions `first` to `last` make: their mapped cells,
// each name written twice, and the fixed lines of a card.
std::size_t vcf_size_estimate(std::span<const Row> rows, const ColumnMapping& mapping,
                              std::size_t first, std::size_t last) {
  std::size_t estimate = 0;
  for (std::size_t r = first; r < last; ++r) {
    estimate += 120;
    for (const auto& [column, field] : mapping) {
      if (column < rows[r].size()) estimate += rows[r][column].size() * 2;
    }
  }
  return estimate;
}

// Fewer data rows than this for each thread are not worth the thread.
constexpr std::size_t ROWS_PER_PIECE = 512;

Result<ConversionOutput> spreadsheet_to_vcf(std::string_view name, std::string_view bytes,
                                            const ConvertSettings& settings, std::size_t sheet,
                                            std::optional<bool> has_header) {
  auto table = read_table(name, bytes, sheet, has_header, settings.encoding);
  if (!table) return table.error();
  if (settings.input_read) settings.input_read();
  if (table->rows.size() < 2) return Error::empty_result();
  const ColumnMapping& mapping = settings.mapping ? *settings.mapping : table->guessed_mapping;
  if (settings.exclude_duplicates) remove_rows(table->rows, exact_repeats(table->rows, mapping));
  std::size_t written = 0;
  std::string cards =
      rows_to_vcf(table->rows, mapping, table->date_serials, usable_cores(), written);
  if (written == 0) return Error::empty_result();
  ConversionOutput output{std::move(cards), "vcf", written, {}};
  output.input_release.release(std::move(table->rows));
  return output;
}

Result<ConversionOutput> vcf_to_table(std::string_view bytes, bool output_csv,
                                      const ConvertSettings& settings) {
  auto contacts = parse_vcf(bytes, settings.encoding);
  if (!contacts) return contacts.error();
  if (settings.input_read) settings.input_read();
  if (contacts->empty()) return Error::empty_result();
  const std::size_t count = contacts->size();
  if (output_csv) {
    // The CSV holds every text once it is written: the contacts are released beside whatever
    // the caller does with it, as the rows of a sheet are.
    auto written = write_contacts_csv(std::span<const Contact>(*contacts));
    if (!written) return written.error();
    ConversionOutput output{std::move(*written), "csv", count, {}};
    output.input_release.release(std::move(*contacts));
    return output;
  }
  // The XLSX writer releases the contacts as it goes.
  auto written = write_contacts_xlsx(std::move(*contacts));
  if (!written) return written.error();
  return ConversionOutput{std::move(*written), "xlsx", count, {}};
}

}  // namespace

std::string rows_to_vcf(std::span<const Row> rows, const ColumnMapping& mapping,
                        DateSerials serials, std::size_t threads, std::size_t& written) {
  written = 0;
  if (rows.size() < 2) return {};
  const std::size_t data_rows = rows.size() - 1;
  const std::size_t pieces = piece_count(data_rows, ROWS_PER_PIECE, threads);
  // Each piece's cards are written as soon as its rows are mapped, so no list of every contact
  // is held; the pieces' texts are joined in table order.
  std::vector<std::string> texts(pieces);
  std::vector<std::size_t> counts(pieces, 0);
  run_pieces(pieces, [&](std::size_t piece) {
    const std::size_t first = 1 + piece_start(data_rows, pieces, piece);
    const std::size_t last = 1 + piece_start(data_rows, pieces, piece + 1);
    VcfWriter writer;
    writer.reserve(vcf_size_estimate(rows, mapping, first, last));
    map_row_range(rows, mapping, serials, first, last, [&](MappedRow& row) {
      writer.add(row.contact);
      ++counts[piece];
    });
    texts[piece] = writer.take();
  });
  for (const std::size_t count : counts) written += count;
  return join_pieces(texts);
}

std::string_view direction_name(Direction direction) {
  return direction == Direction::VcfToXlsx ? "vcf_to_xlsx" : "spreadsheet_to_vcf";
}

Result<Direction> detect_direction(std::string_view name, std::string_view bytes,
                                   std::optional<std::string_view> encoding) {
  std::string extension = extension_of(name);
  if (extension == "xlsx" || extension == "xls" || extension == "csv")
    return Direction::SpreadsheetToVcf;
  if (extension == "vcf") return Direction::VcfToXlsx;
  if (text::to_upper(text::decode_text(bytes, encoding).text).find("BEGIN:VCARD") !=
      std::string::npos)
    return Direction::VcfToXlsx;
  return Error::unsupported_format(std::move(extension));
}

Result<ConversionOutput> convert_with_settings(std::string_view name, std::string_view bytes,
                                               const ConvertSettings& settings, std::size_t sheet,
                                               std::optional<bool> has_header, bool output_csv) {
  const std::optional<std::string_view> encoding = settings.encoding;
  auto direction = detect_direction(name, bytes, encoding);
  if (!direction) return direction.error();
  if (*direction == Direction::VcfToXlsx) return vcf_to_table(bytes, output_csv, settings);
  return spreadsheet_to_vcf(name, bytes, settings, sheet, has_header);
}

}  // namespace lumaro
