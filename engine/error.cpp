#include "engine/error.hpp"

namespace lumaro {

Error Error::io(std::string d) { return {ErrorKind::Io, std::move(d), 0}; }
Error Error::csv(std::string d) { return {ErrorKind::Csv, std::move(d), 0}; }
Error Error::excel_read(std::string d) { return {ErrorKind::ExcelRead, std::move(d), 0}; }
Error Error::excel_write(std::string d) { return {ErrorKind::ExcelWrite, std::move(d), 0}; }
Error Error::too_many_rows(std::size_t limit) { return {ErrorKind::TooManyRows, {}, limit}; }
Error Error::too_many_contacts(std::size_t limit) { return {ErrorKind::TooManyContacts, {}, limit}; }
Error Error::vcf_line_too_long(std::size_t limit) { return {ErrorKind::VcfLineTooLong, {}, limit}; }
Error Error::unsupported_format(std::string ext) {
  return {ErrorKind::UnsupportedFormat, std::move(ext), 0};
}
Error Error::empty_result() { return {ErrorKind::EmptyResult, {}, 0}; }
Error Error::invalid_input(std::string m) { return {ErrorKind::InvalidInput, std::move(m), 0}; }

std::string Error::message() const {
  switch (kind_) {
    case ErrorKind::Io: return "I/O error: " + text_;
    case ErrorKind::Csv: return "CSV error: " + text_;
    case ErrorKind::ExcelRead: return "Excel read error: " + text_;
    case ErrorKind::ExcelWrite: return "Excel write error: " + text_;
    case ErrorKind::TooManyRows: return "too many rows (maximum " + std::to_string(limit_) + ")";
    case ErrorKind::TooManyContacts:
      return "too many contacts (maximum " + std::to_string(limit_) + ")";
    case ErrorKind::VcfLineTooLong:
      return "VCF line too long (maximum " + std::to_string(limit_) + " characters)";
    case ErrorKind::UnsupportedFormat: return "unsupported format: " + text_;
    case ErrorKind::EmptyResult: return "conversion produced an empty result";
    case ErrorKind::InvalidInput: return "invalid input: " + text_;
  }
  return {};
}

}  // namespace lumaro
