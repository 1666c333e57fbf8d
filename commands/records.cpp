/*
 * Writes the commands' results and errors as compact JSON text. Helpers build a JSON value for
 * each part, and the to_json overloads join these values and pass the whole to dump, the one place
 * where text is made. The object type keeps members in the order of insertion, so the order of the
 * assignments is the order sent. An inspect result's missing encoding or unused content is still
 * sent, as null, so its set of members stays the same.
 */
#include "commands/records.hpp"

#include <nlohmann/json.hpp>

namespace lumaro::commands {
namespace {

using Json = nlohmann::ordered_json;

// An indent of -1 puts everything on one line without extra spaces, and false leaves non-ASCII
// characters as UTF-8 rather than escaping them. With the library's default handler a bad byte
// would throw instead.
std::string dump(const Json& value) {
  // Paths from a command line need not be UTF-8; a bad byte must not lose the whole reply.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// JSON member names are text, so columns are written in decimal: columns 2 and 10 become "2" and
// "10", in that order, where sorting by text would put "10" first.
Json mapping_json(const ColumnMapping& mapping) {
  // std::map iterates in ascending column order, which is the order sent.
  Json object = Json::object();
  for (const auto& [column, field] : mapping) object[std::to_string(column)] = field_name(field);
  return object;
}

Json preview_json(const PreviewContact& contact) {
  Json object = Json::object();
  object["row_number"] = contact.row_number;
  object["name"] = contact.name;
  object["phone"] = contact.phone;
  object["email"] = contact.email;
  object["organization"] = contact.organization;
  object["title"] = contact.title;
  object["address"] = contact.address;
  object["birthday"] = contact.birthday;
  object["website"] = contact.website;
  return object;
}

Json previews_json(const std::vector<PreviewContact>& contacts) {
  // Starts as an array so that an empty list gives [], not the null of a default-constructed
  // value.
  Json array = Json::array();
  for (const auto& contact : contacts) array.push_back(preview_json(contact));
  return array;
}

Json analysis_json(const SpreadsheetAnalysis& analysis) {
  Json warnings = Json::array();
  for (const auto& warning : analysis.warnings) {
    Json object = Json::object();
    object["kind"] = warning_kind_name(warning.kind);
    object["severity"] = severity_name(warning.severity);
    object["count"] = warning.count;
    object["example_rows"] = warning.example_rows;
    object["example_values"] = warning.example_values;
    warnings.push_back(std::move(object));
  }
  // The warnings are built earlier but inserted last; the insertions here are what set the member
  // order.
  Json object = Json::object();
  object["total_data_rows"] = analysis.total_data_rows;
  object["contacts_found"] = analysis.contacts_found;
  object["preview"] = previews_json(analysis.preview);
  object["warnings"] = std::move(warnings);
  return object;
}

Json report_json(const DuplicateReport& report) {
  Json groups = Json::array();
  for (const auto& group : report.groups) {
    Json object = Json::object();
    object["reason"] = duplicate_reason_name(group.reason);
    object["value"] = group.value;
    object["rows"] = group.rows;
    object["contacts"] = previews_json(group.contacts);
    groups.push_back(std::move(object));
  }
  Json object = Json::object();
  object["groups"] = std::move(groups);
  object["limited"] = report.limited;
  object["total_groups"] = report.total_groups;
  object["total_duplicate_rows"] = report.total_duplicate_rows;
  object["exact_repeats"] = report.exact_repeats;
  return object;
}

Json spreadsheet_json(const SpreadsheetInspect& sheet) {
  Json object = Json::object();
  object["has_header"] = sheet.has_header;
  object["sheet"] = sheet.sheet;
  object["sheets"] = sheet.sheets;
  object["headers"] = sheet.headers;
  Json rows = Json::array();
  for (const Row& row : sheet.preview_rows) {
    // One array per row with just the cells it has, so rows may differ in length and a short one
    // is not padded to the headers.
    Json cells = Json::array();
    for (const std::string_view cell : row) cells.push_back(cell);
    rows.push_back(std::move(cells));
  }
  object["preview_rows"] = std::move(rows);
  object["total_rows"] = sheet.total_rows;
  object["guessed_mapping"] = mapping_json(sheet.guessed_mapping);
  Json columns = Json::array();
  for (const auto& column : sheet.columns) {
    Json entry = Json::object();
    entry["filled"] = column.filled;
    entry["sample"] = column.sample;
    columns.push_back(std::move(entry));
  }
  object["columns"] = std::move(columns);
  return object;
}

Json vcf_json(const VcfInspect& vcf) {
  Json object = Json::object();
  object["total"] = vcf.total;
  object["preview_contacts"] = previews_json(vcf.preview_contacts);
  return object;
}

}  // namespace

std::string to_json(const CmdError& error) {
  Json object = Json::object();
  object["code"] = error.code;
  object["message"] = error.message;
  return dump(object);
}

std::string to_json(const InspectResult& result) {
  Json object = Json::object();
  object["file_name"] = result.file_name;
  object["direction"] = direction_name(result.direction);
  object["suggested_name"] = result.suggested_name;
  object["size_exceeds_advisory"] = result.size_exceeds_advisory;
  // Both branches are wrapped in Json because the two sides of the conditional need a common type.
  object["encoding"] = result.encoding ? Json(*result.encoding) : Json(nullptr);
  // get_if gives null for the alternative not held, so a spreadsheet result sends its object under
  // `spreadsheet` and null under `vcf`, and a VcfInspect the reverse.
  const auto* sheet = std::get_if<SpreadsheetInspect>(&result.content);
  const auto* vcf = std::get_if<VcfInspect>(&result.content);
  object["spreadsheet"] = sheet != nullptr ? spreadsheet_json(*sheet) : Json(nullptr);
  object["vcf"] = vcf != nullptr ? vcf_json(*vcf) : Json(nullptr);
  return dump(object);
}

std::string to_json(const AnalyzeResult& result) {
  Json object = Json::object();
  object["analysis"] = analysis_json(result.analysis);
  object["duplicates"] = report_json(result.duplicates);
  return dump(object);
}

std::string to_json(const SaveResult& result) {
  Json object = Json::object();
  object["saved_path"] = result.saved_path;
  object["contact_count"] = result.contact_count;
  return dump(object);
}

// These two send on their own the same objects that an AnalyzeResult nests under `analysis` and
// `duplicates`.
std::string to_json(const SpreadsheetAnalysis& analysis) { return dump(analysis_json(analysis)); }
std::string to_json(const DuplicateReport& report) { return dump(report_json(report)); }

}  // namespace lumaro::commands
