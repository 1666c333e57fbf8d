#include "engine/convert.hpp"

#include <utility>
#include <vector>

#include "engine/analysis.hpp"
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

Result<ConversionOutput> spreadsheet_to_vcf(std::string_view name, std::string_view bytes,
                                            const ConvertSettings& settings, std::size_t sheet,
                                            std::optional<bool> has_header) {
  auto table = read_table(name, bytes, sheet, has_header, settings.encoding);
  if (!table) return table.error();
  if (table->rows.size() < 2) return Error::empty_result();
  const ColumnMapping& mapping = settings.mapping ? *settings.mapping : table->guessed_mapping;
  if (settings.exclude_duplicates) table->rows = filter_duplicate_rows(table->rows, mapping);
  MappingOutcome outcome = apply_mapping(table->rows, mapping, table->date_serials);
  // Each step's input is released once the next step has what it needs, so the memory of
  // the table and of the mapped rows is reused by the steps after them.
  std::vector<Row>().swap(table->rows);
  if (outcome.rows.empty()) return Error::empty_result();
  std::vector<Contact> contacts;
  contacts.reserve(outcome.rows.size());
  for (MappedRow& row : outcome.rows) contacts.push_back(std::move(row.contact));
  std::vector<MappedRow>().swap(outcome.rows);
  return ConversionOutput{write_vcf(contacts), "vcf", contacts.size()};
}

Result<ConversionOutput> vcf_to_table(std::string_view bytes, bool output_csv,
                                      std::optional<std::string_view> encoding) {
  auto contacts = parse_vcf(bytes, encoding);
  if (!contacts) return contacts.error();
  if (contacts->empty()) return Error::empty_result();
  const std::size_t count = contacts->size();
  // The writers release the contacts as they go.
  auto written = output_csv ? write_contacts_csv(std::move(*contacts))
                            : write_contacts_xlsx(std::move(*contacts));
  if (!written) return written.error();
  return ConversionOutput{std::move(*written), output_csv ? "csv" : "xlsx", count};
}

}  // namespace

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
  if (*direction == Direction::VcfToXlsx) return vcf_to_table(bytes, output_csv, encoding);
  return spreadsheet_to_vcf(name, bytes, settings, sheet, has_header);
}

}  // namespace lumaro
