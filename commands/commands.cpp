/*
 * Carries out the commands on already decoded arguments: inspecting an input, analyzing a
 * spreadsheet under a column mapping, converting and saving, writing a template workbook and
 * opening the project site. The functions that take an input path read the file and pass its name
 * and bytes to a _selected counterpart, which a caller already holding the bytes can call
 * directly. Each _selected function resolves the chosen encoding first, because direction
 * detection takes it as an input, and then branches on the direction. The first step to fail ends
 * the command with its error. Nothing is kept between calls, so each command reads its input
 * afresh.
 */
#include "commands/commands.hpp"

#include <algorithm>
#include "engine/analysis.hpp"
#include "engine/duplicates.hpp"
#include "engine/excel.hpp"
#include "engine/mapping.hpp"
#include "engine/model.hpp"
#include "engine/text/detect.hpp"
#include "engine/text/encoding.hpp"
#include "engine/text/unicode.hpp"
#include "engine/vcf.hpp"

#ifndef LUMARO_PROJECT_SITE_URL
#error "LUMARO_PROJECT_SITE_URL is set by the build"
#endif

namespace lumaro::commands {
namespace {

// The final component of a path, as the system resolves it: trailing "/" and "." steps
// name the component before them ("out.vcf/" is out.vcf); a path that ends in "..", or names
// only the root or the current directory, has none.
std::string_view final_component(std::string_view path) {
  // Repeats because removing one ending can expose another: "a/out.vcf/./" loses its slash, then
  // "/.", and the next pass finds "a/out.vcf" with nothing left to strip.
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // A lone "." has no slash before it, so the "/." test below would miss it; "./" also arrives
    // here once its slash is gone.
    if (path == ".") return {};
    if (!path.ends_with("/.")) break;
    path.remove_suffix(2);
  }
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name == ".." ? std::string_view() : name;
}

// The canonical name of the encoding the user chose; nothing when they left it to detection.
CmdResult<std::optional<std::string_view>> chosen_encoding(const TableOptions& options) {
  // An empty optional inside a successful result means detection decides; it is not an error, so
  // callers test the result first and the optional separately.
  if (!options.encoding) return std::optional<std::string_view>();
  const auto name = text::resolve_encoding_label(*options.encoding);
  if (!name) return CmdError::invalid_input("unknown encoding label \"" + *options.encoding + "\"");
  return std::optional<std::string_view>(*name);
}

// Row 0 of the table is the header row, read or generated, and the rows after it are data.
// used_encoding is written only when the table reports an encoding; otherwise the caller's value
// stays as it was.
CmdResult<SpreadsheetInspect> inspect_spreadsheet(std::string_view file_name,
                                                  std::string_view bytes,
                                                  const TableOptions& options,
                                                  std::optional<std::string_view> encoding,
                                                  std::optional<std::string>& used_encoding) {
  auto table = read_table(file_name, bytes, options.sheet, options.has_header, encoding);
  if (!table) return table.error();
  SpreadsheetInspect sheet;
  if (!table->encoding.empty()) used_encoding = std::move(table->encoding);
  sheet.has_header = table->has_header;
  sheet.sheet = options.sheet;
  sheet.sheets = table->sheets;
  sheet.guessed_mapping = table->guessed_mapping;
  // A table that was read successfully must hold at least one row: front() here and the size() - 1
  // for total_rows both depend on it.
  const Row& header = table->rows.front();
  for (const auto& cell : header) sheet.headers.push_back(sanitize_text(cell, CELL_TEXT_LIMIT));
  for (std::size_t i = 1; i < table->rows.size() && sheet.preview_rows.size() < PREVIEW_ROWS; ++i) {
    const Row& row = table->rows[i];
    RowBuilder cells;
    // The preview never gets wider than the header. With 5 headers, a row of 7 cells is cut to 5;
    // a row of 3 stays at 3, or gains 2 empty cells when the table has full-width rows.
    const std::size_t width = std::min(row.size(), header.size());
    for (std::size_t c = 0; c < width; ++c) cells.add(sanitize_text(row[c], CELL_TEXT_LIMIT));
    if (table->full_width_rows) cells.add_empty(header.size() - width);
    sheet.preview_rows.push_back(cells.take());
  }
  sheet.total_rows = table->rows.size() - 1;
  for (auto& column : table->columns) {
    sheet.columns.push_back(
        ColumnStats{column.filled, sanitize_text(column.sample, SAMPLE_TEXT_LIMIT)});
  }
  return sheet;
}

CmdResult<VcfInspect> inspect_vcf(std::string_view bytes,
                                  std::optional<std::string_view> encoding) {
  auto contacts = parse_vcf(bytes, encoding);
  if (!contacts) return contacts.error();
  // A file that parses but holds no contacts is an error, so a VcfInspect always has a total of at
  // least 1.
  if (contacts->empty()) return Error::empty_result();
  VcfInspect vcf;
  vcf.total = contacts->size();
  // Preview contacts are numbered from 1, hence i + 1; total still counts the contacts beyond the
  // preview.
  for (std::size_t i = 0; i < contacts->size() && i < PREVIEW_CONTACTS; ++i) {
    vcf.preview_contacts.push_back(preview_contact((*contacts)[i], i + 1));
  }
  return vcf;
}

// Row numbers are unsigned, so 0 is left alone rather than wrapping round to the largest value.
void lower(std::size_t& row_number) {
  if (row_number > 0) --row_number;
}

}  // namespace

// The view owns nothing, so the macro must expand to text that lives as long as the program, such
// as a string literal.
std::string_view project_site_url() { return LUMARO_PROJECT_SITE_URL; }

std::string suggested_name(std::string_view file_name, Direction direction) {
  std::string_view stem = file_name;
  auto dot = file_name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) stem = file_name.substr(0, dot);
  return std::string(stem) + (direction == Direction::VcfToXlsx ? ".xlsx" : ".vcf");
}

bool size_exceeds_advisory(Direction direction, std::size_t size) {
  return size >
         (direction == Direction::VcfToXlsx ? VCF_ADVISORY_BYTES : SPREADSHEET_ADVISORY_BYTES);
}

std::string save_extension(std::string_view save_path) {
  std::string_view name = final_component(save_path);
  auto dot = name.rfind('.');
  // A name ending in a dot also gives "", through the empty substr: "out." has nothing after its
  // last dot.
  if (dot == std::string_view::npos || dot == 0) return "";
  return text::ascii_lower(name.substr(dot + 1));
}

// Changes the result in place and must run only once per result, since a second call would lower
// the numbers again. An engine row 2 under a generated header becomes row 1, the file's first line
// of data.
void lower_row_numbers(AnalyzeResult& result) {
  for (auto& warning : result.analysis.warnings) {
    for (auto& row : warning.example_rows) lower(row);
  }
  for (auto& contact : result.analysis.preview) lower(contact.row_number);
  for (auto& group : result.duplicates.groups) {
    for (auto& row : group.rows) lower(row);
    for (auto& contact : group.contacts) lower(contact.row_number);
  }
}

CmdResult<InspectResult> inspect_file(std::string_view path, const TableOptions& options) {
  auto input = read_command_input(path);
  if (!input) return std::move(input).error();
  // The name and bytes are passed on while input is still alive in this scope, and the call
  // finishes before it is destroyed.
  return inspect_selected(input->file_name, input->bytes, options);
}

CmdResult<InspectResult> inspect_selected(std::string_view file_name, std::string_view bytes,
                                          const TableOptions& options) {
  auto encoding = chosen_encoding(options);
  if (!encoding) return std::move(encoding).error();
  auto direction = detect_direction(file_name, bytes, *encoding);
  if (!direction) return direction.error();
  InspectResult result;
  result.file_name = std::string(file_name);
  result.direction = *direction;
  result.suggested_name = suggested_name(file_name, *direction);
  result.size_exceeds_advisory = size_exceeds_advisory(*direction, bytes.size());
  if (*direction == Direction::SpreadsheetToVcf) {
    auto sheet = inspect_spreadsheet(file_name, bytes, options, *encoding, result.encoding);
    if (!sheet) return std::move(sheet).error();
    result.content = std::move(*sheet);
  } else {
    auto vcf = inspect_vcf(bytes, *encoding);
    if (!vcf) return std::move(vcf).error();
    // Asked with the same bytes and the same choice that the parse above used, and only after that
    // parse succeeded.
    result.encoding = std::string(vcf_file_encoding(bytes, *encoding));
    result.content = std::move(*vcf);
  }
  return result;
}

CmdResult<AnalyzeResult> analyze_file(std::string_view path, const ColumnMapping& mapping,
                                      const TableOptions& options) {
  auto input = read_command_input(path);
  if (!input) return std::move(input).error();
  return analyze_selected(input->file_name, input->bytes, mapping, options);
}

CmdResult<AnalyzeResult> analyze_selected(std::string_view file_name, std::string_view bytes,
                                          const ColumnMapping& mapping,
                                          const TableOptions& options) {
  auto encoding = chosen_encoding(options);
  if (!encoding) return std::move(encoding).error();
  auto direction = detect_direction(file_name, bytes, *encoding);
  if (!direction) return direction.error();
  // Checked before read_table, so a vCard is never handed to the table reader.
  if (*direction == Direction::VcfToXlsx) {
    return CmdError::invalid_input("analysis applies to spreadsheet inputs only");
  }
  auto table = read_table(file_name, bytes, options.sheet, options.has_header, *encoding);
  if (!table) return table.error();
  // The analysis and the duplicate report read the same mapped rows: map them once.
  const MappingOutcome mapped = apply_mapping(table->rows, mapping, table->date_serials);
  AnalyzeResult result{analyze_spreadsheet(table->rows, mapping, mapped),
                       find_duplicates(table->rows, mapping, mapped)};
  // Runs after both reports are built, as they take their row numbers from the table that includes
  // the generated header.
  if (!table->has_header) lower_row_numbers(result);
  // Example values are shortened only here, after the analysis and the duplicate search have
  // worked on the full cell text.
  for (auto& warning : result.analysis.warnings) {
    for (auto& value : warning.example_values) value = sanitize_text(value, SAMPLE_TEXT_LIMIT);
  }
  return result;
}

CmdResult<SaveResult> convert_and_save(std::string_view path, std::string_view save_path,
                                       const std::optional<ColumnMapping>& mapping,
                                       bool exclude_duplicates, const TableOptions& options) {
  auto input = read_command_input(path);
  if (!input) return std::move(input).error();
  // The file's bytes go as soon as the conversion holds what it read from them, so that its
  // output can take their memory.
  auto output = convert_selected(input->file_name, input->bytes, save_path, mapping,
                                 exclude_duplicates, options, [&input] { input->bytes.release(); });
  if (!output) return std::move(output).error();
  // Reached only with a complete output in hand, so a refused save path or a failed conversion
  // never gets as far as writing.
  auto written = write_atomic(save_path, output->bytes);
  if (!written) return std::move(written).error();
  return SaveResult{std::string(save_path), output->contact_count};
}

CmdResult<ConversionOutput> convert_selected(std::string_view file_name, std::string_view bytes,
                                             std::string_view save_path,
                                             const std::optional<ColumnMapping>& mapping,
                                             bool exclude_duplicates, const TableOptions& options,
                                             std::function<void()> input_read) {
  auto encoding = chosen_encoding(options);
  if (!encoding) return std::move(encoding).error();
  auto direction = detect_direction(file_name, bytes, *encoding);
  if (!direction) return direction.error();
  // The extension is judged before any conversion work starts. Which ones are accepted depends on
  // the direction: "out.csv" is fine for a vCard input but refused for a spreadsheet.
  const std::string extension = save_extension(save_path);
  bool output_csv = false;
  if (*direction == Direction::SpreadsheetToVcf) {
    if (extension != "vcf") return CmdError::invalid_input("save path must end with .vcf");
  } else if (extension == "csv") {
    output_csv = true;
  } else if (extension != "xlsx") {
    // Names only the default format, although CSV is accepted as well.
    return CmdError::invalid_input("save path must end with .xlsx");
  }
  ConvertSettings settings;
  settings.mapping = mapping;
  settings.exclude_duplicates = exclude_duplicates;
  // Passes on the canonical name rather than the label the user typed; left unset, the choice
  // stays with detection.
  if (*encoding) settings.encoding = std::string(**encoding);
  settings.input_read = std::move(input_read);
  auto output = convert_with_settings(file_name, bytes, settings, options.sheet, options.has_header,
                                      output_csv);
  if (!output) return output.error();
  return std::move(*output);
}

CmdResult<SaveResult> save_template(std::string_view save_path) {
  if (save_extension(save_path) != "xlsx") {
    return CmdError::invalid_input("template path must end with .xlsx");
  }
  auto workbook = build_template_xlsx();
  if (!workbook) return workbook.error();
  auto written = write_atomic(save_path, *workbook);
  if (!written) return std::move(written).error();
  // The contact count is fixed at 0 for a template, not taken from the workbook.
  return SaveResult{std::string(save_path), 0};
}

// Returns no outcome itself: done is moved into the opener and may run after this function has
// returned, so whatever it captures must live that long.
void open_project_site(SiteOpener& opener, std::function<void(bool launched)> done) {
  opener.open(project_site_url(), std::move(done));
}

}  // namespace lumaro::commands
