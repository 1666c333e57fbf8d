/*
 * Builds the engine's errors and words them. Each factory stores a kind with at most one payload:
 * a text, a limit or a workbook format. Callers further out can add the format and part with
 * in_format and in_part, in either order, and message() joins the pieces by kind only when asked.
 */
#include "engine/error.hpp"

namespace lumaro {

Error Error::io(std::string d) { return {ErrorKind::Io, std::move(d), 0}; }
Error Error::csv(std::string d) { return {ErrorKind::Csv, std::move(d), 0}; }
Error Error::excel_read(std::string d) { return {ErrorKind::ExcelRead, std::move(d), 0}; }
Error Error::encrypted_workbook(std::string format) {
  // The name goes into format_, not text_, so text() stays empty and a later in_format keeps it;
  // "XLS" reads "Excel read error: XLS: the workbook is encrypted".
  Error error{ErrorKind::EncryptedWorkbook, {}, 0};
  error.format_ = std::move(format);
  return error;
}
Error Error::excel_write(std::string d) { return {ErrorKind::ExcelWrite, std::move(d), 0}; }
Error Error::too_many_rows(std::size_t limit) { return {ErrorKind::TooManyRows, {}, limit}; }
Error Error::too_many_contacts(std::size_t limit) {
  return {ErrorKind::TooManyContacts, {}, limit};
}
Error Error::too_many_columns(std::size_t limit) { return {ErrorKind::TooManyColumns, {}, limit}; }
Error Error::vcf_line_too_long(std::size_t limit) { return {ErrorKind::VcfLineTooLong, {}, limit}; }
Error Error::unsupported_format(std::string ext) {
  return {ErrorKind::UnsupportedFormat, std::move(ext), 0};
}
Error Error::empty_result() { return {ErrorKind::EmptyResult, {}, 0}; }
Error Error::no_such_sheet() { return {ErrorKind::NoSuchSheet, {}, 0}; }
Error Error::invalid_input(std::string m) { return {ErrorKind::InvalidInput, std::move(m), 0}; }

// These are the two kinds for which message() calls place(); another kind added here alone would
// store a place its wording drops, though operator== compares it.
bool Error::takes_a_place() const {
  return kind_ == ErrorKind::ExcelRead || kind_ == ErrorKind::EncryptedWorkbook;
}

Error Error::in_format(std::string_view format) && {
  // The first non-empty name stays, so the innermost caller's wins as an error passes outward.
  if (takes_a_place() && format_.empty()) format_ = std::string(format);
  return std::move(*this);
}

Error Error::in_part(std::string_view part) && {
  if (takes_a_place() && part_.empty()) part_ = std::string(part);
  return std::move(*this);
}

namespace {

// "XLSX: xl/workbook.xml: " before a description, for the parts of the place that are known.
std::string place(const std::string& format, const std::string& part) {
  // Each known piece brings its own ": ", so with neither known the description follows the prefix
  // directly.
  std::string out;
  if (!format.empty()) out += format + ": ";
  if (!part.empty()) out += part + ": ";
  return out;
}

}  // namespace

std::string Error::message() const {
  switch (kind_) {
    case ErrorKind::Io:
      return "I/O error: " + text_;
    case ErrorKind::Csv:
      return "CSV error: " + text_;
    case ErrorKind::ExcelRead:
      return "Excel read error: " + place(format_, part_) + text_;
    case ErrorKind::EncryptedWorkbook:
      return "Excel read error: " + place(format_, part_) + "the workbook is encrypted";
    case ErrorKind::ExcelWrite:
      return "Excel write error: " + text_;
    case ErrorKind::TooManyRows:
      return "too many rows (maximum " + std::to_string(limit_) + ")";
    case ErrorKind::TooManyContacts:
      return "too many contacts (maximum " + std::to_string(limit_) + ")";
    case ErrorKind::TooManyColumns:
      // Repeats the InvalidInput prefix below, so the two must change together.
      return "invalid input: too many columns (maximum " + std::to_string(limit_) + ")";
    case ErrorKind::VcfLineTooLong:
      return "VCF line too long (maximum " + std::to_string(limit_) + " characters)";
    case ErrorKind::UnsupportedFormat:
      return "unsupported format: " + text_;
    case ErrorKind::EmptyResult:
      return "conversion produced an empty result";
    case ErrorKind::NoSuchSheet:
      return "invalid input: sheet does not exist";
    case ErrorKind::InvalidInput:
      return "invalid input: " + text_;
  }
  // Reached only when kind_ holds no listed enumerator; without a default label, compilers can
  // warn about a missing kind.
  return {};
}

}  // namespace lumaro
