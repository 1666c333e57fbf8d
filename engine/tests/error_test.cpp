/*
 * Checks the engine's error value and the Result type that carries it. Factory functions build an
 * Error with a kind and its details, and message() renders the text from them; workbook errors can
 * also take a format and a part as they pass outward. Result holds either a value or an error, and
 * its error type can be replaced by one that an Error converts to, which the last test does with a
 * small type of its own.
 */
#include "engine/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace lumaro {
namespace {

TEST(error, every_kind_renders_its_fixed_text) {
  // The limit rows take their number from the engine's constants but spell it out in the expected
  // text, so changing MAX_COLUMNS, for example, fails here until the text is changed too.
  const struct {
    Error error;
    ErrorKind kind;
    const char* want;
  } rows[] = {
      {Error::io("No such file"), ErrorKind::Io, "I/O error: No such file"},
      {Error::csv("bad record"), ErrorKind::Csv, "CSV error: bad record"},
      {Error::excel_read("Cannot detect file format"), ErrorKind::ExcelRead,
       "Excel read error: Cannot detect file format"},
      {Error::encrypted_workbook("XLS"), ErrorKind::EncryptedWorkbook,
       "Excel read error: XLS: the workbook is encrypted"},
      {Error::excel_write("zip failed"), ErrorKind::ExcelWrite, "Excel write error: zip failed"},
      {Error::too_many_rows(MAX_CSV_ROWS), ErrorKind::TooManyRows, "too many rows (maximum 10000)"},
      {Error::too_many_rows(MAX_SHEET_ROWS), ErrorKind::TooManyRows,
       "too many rows (maximum 10000)"},
      {Error::too_many_contacts(MAX_CONTACTS), ErrorKind::TooManyContacts,
       "too many contacts (maximum 10000)"},
      {Error::vcf_line_too_long(MAX_VCF_LINE_CHARS), ErrorKind::VcfLineTooLong,
       "VCF line too long (maximum 10000 characters)"},
      {Error::unsupported_format("txt"), ErrorKind::UnsupportedFormat, "unsupported format: txt"},
      {Error::unsupported_format(""), ErrorKind::UnsupportedFormat, "unsupported format: "},
      {Error::empty_result(), ErrorKind::EmptyResult, "conversion produced an empty result"},
      {Error::no_such_sheet(), ErrorKind::NoSuchSheet, "invalid input: sheet does not exist"},
      {Error::too_many_columns(MAX_COLUMNS), ErrorKind::TooManyColumns,
       "invalid input: too many columns (maximum 256)"},
      {Error::invalid_input("too many contact columns (maximum 256)"), ErrorKind::InvalidInput,
       "invalid input: too many contact columns (maximum 256)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    // The text alone does not identify an error: a missing sheet, too many columns and a general
    // invalid input share the prefix "invalid input: ", and an encrypted workbook reads as an
    // Excel read error. Callers can tell them apart by kind.
    EXPECT_EQ(r.error.kind(), r.kind);
    EXPECT_EQ(r.error.message(), r.want);
  }
}

TEST(error, a_workbook_failure_names_its_place_once_inner_first) {
  // The first format and the first part to be set win, so the code nearest the failure decides and
  // outer layers can add theirs without checking. Rendering puts the format before the part
  // whatever the call order: in_part, then in_format, still gives "XLSX: xl/Sheet1.xml: ". Kinds
  // other than workbook read failures ignore both calls.
  const struct {
    const char* name;
    Error error;
    const char* format;
    const char* part;
    const char* want;
  } rows[] = {
      {"format and part",
       Error::excel_read("part is missing").in_format("XLSX").in_part("xl/a.xml"), "XLSX",
       "xl/a.xml", "Excel read error: XLSX: xl/a.xml: part is missing"},
      {"a part without a format", Error::excel_read("ZIP member has no declared size").in_part("7"),
       "", "7", "Excel read error: 7: ZIP member has no declared size"},
      {"the member's own spelling stays",
       Error::excel_read("corrupt ZIP member (CRC error)")
           .in_part("xl/Sheet1.xml")
           .in_format("XLSX")
           .in_part("xl/sheet1.xml"),
       "XLSX", "xl/Sheet1.xml",
       "Excel read error: XLSX: xl/Sheet1.xml: corrupt ZIP member (CRC error)"},
      {"the first format stays", Error::excel_read("x").in_format("XLS").in_format("XLSX"), "XLS",
       "", "Excel read error: XLS: x"},
      {"an encrypted workbook in a part", Error::encrypted_workbook("XLS").in_part("Workbook"),
       "XLS", "Workbook", "Excel read error: XLS: Workbook: the workbook is encrypted"},
      {"a limit takes no place", Error::too_many_rows(5000).in_format("XLS").in_part("s.xml"), "",
       "", "too many rows (maximum 5000)"},
      {"an I/O error takes no place", Error::io("gone").in_format("XLS"), "", "",
       "I/O error: gone"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // An empty string means that no format was recorded; part() follows the same rule.
    EXPECT_EQ(r.error.format(), r.format);
    EXPECT_EQ(r.error.part(), r.part);
    EXPECT_EQ(r.error.message(), r.want);
  }
  // The place is data: the same description in another place is another error.
  EXPECT_NE(Error::excel_read("x").in_format("XLS"), Error::excel_read("x"));
}

TEST(error, result_carries_a_value_or_an_error) {
  Result<std::string> ok = std::string("x");
  // Has to be an ASSERT, because the lines after it read the value.
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "x");
  EXPECT_EQ(ok->size(), 1u);

  // An Error converts to a failed Result implicitly, so a function can simply return one.
  Result<std::string> failed = Error::too_many_rows(MAX_SHEET_ROWS);
  ASSERT_FALSE(failed.has_value());
  // The limit stays available as a number, apart from the rendered text.
  EXPECT_EQ(failed.error().limit(), 10000u);

  // With no value to hold, a default-constructed Result<void> means success.
  Result<void> done;
  EXPECT_TRUE(done);
  Result<void> not_done = Error::empty_result();
  ASSERT_FALSE(not_done);
  EXPECT_EQ(not_done.error().kind(), ErrorKind::EmptyResult);
}

// A layer's own error type, made from an engine error the way the command layer's is.
struct LayerError {
  std::string code;
  // Left implicit on purpose of the test: a std::string now converts to the error type as well,
  // which makes the text case below a real choice between value and error.
  LayerError(std::string c) : code(std::move(c)) {}
  // This conversion is what lets a Result with this error type be built straight from an engine
  // Error. Only the rendered message is kept; the kind and limit are not.
  LayerError(const Error& error) : code(error.message()) {}
};

TEST(error, result_of_another_error_type_takes_what_converts_to_it) {
  Result<int, LayerError> ok = 3;
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 3);

  Result<int, LayerError> own = LayerError("mine");
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().code, "mine");

  // Error is neither the value type nor the error type here, so it has to pass through the
  // converting constructor, and code receives the rendered message.
  Result<int, LayerError> engine = Error::empty_result();
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error().code, "conversion produced an empty result");

  // A text is the value when the value is a text, never the error.
  Result<std::string, LayerError> text = std::string("value");
  // The string matches the value type exactly and could also become a LayerError; the value must
  // win, or a successful text would be reported as a failure.
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "value");

  Result<void, LayerError> done;
  EXPECT_TRUE(done);
  // The void form needs the same conversion from Error, as it has no value type to share the code
  // path with.
  Result<void, LayerError> failed = Error::io("gone");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "I/O error: gone");
}

}  // namespace
}  // namespace lumaro
