#include "engine/error.hpp"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

TEST(error, every_kind_renders_its_fixed_text) {
  const struct {
    Error error;
    ErrorKind kind;
    const char* want;
  } rows[] = {
      {Error::io("No such file"), ErrorKind::Io, "I/O error: No such file"},
      {Error::csv("bad record"), ErrorKind::Csv, "CSV error: bad record"},
      {Error::excel_read("Cannot detect file format"), ErrorKind::ExcelRead,
       "Excel read error: Cannot detect file format"},
      {Error::excel_write("zip failed"), ErrorKind::ExcelWrite, "Excel write error: zip failed"},
      {Error::too_many_rows(MAX_CSV_ROWS), ErrorKind::TooManyRows, "too many rows (maximum 10000)"},
      {Error::too_many_rows(MAX_SHEET_ROWS), ErrorKind::TooManyRows, "too many rows (maximum 5000)"},
      {Error::too_many_contacts(MAX_CONTACTS), ErrorKind::TooManyContacts,
       "too many contacts (maximum 10000)"},
      {Error::vcf_line_too_long(MAX_VCF_LINE_CHARS), ErrorKind::VcfLineTooLong,
       "VCF line too long (maximum 10000 characters)"},
      {Error::unsupported_format("txt"), ErrorKind::UnsupportedFormat, "unsupported format: txt"},
      {Error::unsupported_format(""), ErrorKind::UnsupportedFormat, "unsupported format: "},
      {Error::empty_result(), ErrorKind::EmptyResult, "conversion produced an empty result"},
      {Error::invalid_input("sheet does not exist"), ErrorKind::InvalidInput,
       "invalid input: sheet does not exist"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(r.error.kind(), r.kind);
    EXPECT_EQ(r.error.message(), r.want);
  }
}

TEST(error, result_carries_a_value_or_an_error) {
  Result<std::string> ok = std::string("x");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "x");
  EXPECT_EQ(ok->size(), 1u);

  Result<std::string> failed = Error::too_many_rows(MAX_SHEET_ROWS);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().limit(), 5000u);

  Result<void> done;
  EXPECT_TRUE(done);
  Result<void> not_done = Error::empty_result();
  ASSERT_FALSE(not_done);
  EXPECT_EQ(not_done.error().kind(), ErrorKind::EmptyResult);
}

}  // namespace
}  // namespace lumaro
