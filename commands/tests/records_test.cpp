/*
 * Pins the exact JSON text that to_json gives for the command records. Each test fills a record by
 * hand and compares the whole string, so member names, their order, the lack of spacing and the
 * choice between null and an empty value are all part of what is checked. The adjacent raw string
 * pieces join into one line, so a break between them is not a line break in the expected JSON. The
 * tests share no state and can run in any order.
 */
#include "commands/records.hpp"

#include <gtest/gtest.h>

using namespace lumaro;
using namespace lumaro::commands;

TEST(records_json, cmd_error_and_save_result) {
  EXPECT_EQ(to_json(CmdError{"io", "No such file or directory"}),
            R"({"code":"io","message":"No such file or directory"})");
  EXPECT_EQ(to_json(SaveResult{"/home/a/Контакты.vcf", 3}),
            R"({"saved_path":"/home/a/Контакты.vcf","contact_count":3})");
}

TEST(records_json, text_is_escaped_and_invalid_utf8_is_replaced_not_lost) {
  // The input holds real quotes, a backslash, a newline and a tab. The expected text is a raw
  // literal, so its \n and \t are two characters each, as JSON writes them.
  EXPECT_EQ(to_json(CmdError{"invalid_input", "say \"hi\"\\\n\ttab"}),
            R"({"code":"invalid_input","message":"say \"hi\"\\\n\ttab"})");
  // The byte e9 opens a three-byte UTF-8 sequence, but a dot follows, so that one byte becomes
  // U+FFFD (ef bf bd) and the text around it stays. The expected value is an ordinary literal
  // because a raw one would not read the \x escapes.
  EXPECT_EQ(to_json(SaveResult{"caf\xe9.vcf", 0}),
            "{\"saved_path\":\"caf\xef\xbf\xbd.vcf\",\"contact_count\":0}");
}

TEST(records_json, inspect_result_of_a_spreadsheet) {
  SpreadsheetInspect sheet;
  sheet.has_header = true;
  sheet.sheet = 1;
  sheet.sheets = {"People", "Firms"};
  sheet.headers = {"Name", "Phone", "", "Notes"};
  // The second row has one cell against four headers and is expected as ["Bob"]: short rows are
  // not padded.
  sheet.preview_rows = {{"Jane", "+7 916 123-45-67", "", "likes \"tea\""}, {"Bob"}};
  sheet.total_rows = 2;
  // The keys are given as 10, 2, 0, 1 and expected as 0, 1, 2, 10. That is numeric order; sorted
  // as text, "10" would come before "2". Key 10 also lies beyond the four headers, so the mapping
  // is written without a check against them.
  sheet.guessed_mapping = {{10, ContactField::Note},
                           {2, ContactField::Email},
                           {0, ContactField::FullName},
                           {1, ContactField::Phone}};
  // These counts are written as given, not worked out from the rows: column 0 says 1 although both
  // preview rows have a name.
  sheet.columns = {{1, "Jane"}, {1, "+7 916 123-45-67"}, {0, ""}, {1, "likes \"tea\""}};
  // The sixth value may be a spreadsheet or a vCard inspection. The key of the kind not given is
  // still written, as null, and so is an encoding of nullopt.
  InspectResult result{
      "team.2024.xlsx", Direction::SpreadsheetToVcf, "team.2024.vcf", true, std::nullopt, sheet};
  EXPECT_EQ(
      to_json(result),
      R"({"file_name":"team.2024.xlsx","direction":"spreadsheet_to_vcf","suggested_name":"team.2024.vcf",)"
      R"("size_exceeds_advisory":true,"encoding":null,"spreadsheet":{"has_header":true,"sheet":1,"sheets":["People","Firms"],)"
      R"("headers":["Name","Phone","","Notes"],"preview_rows":[["Jane","+7 916 123-45-67","","likes \"tea\""],)"
      R"(["Bob"]],"total_rows":2,"guessed_mapping":{"0":"full_name","1":"phone","2":"email","10":"note"},)"
      R"("columns":[{"filled":1,"sample":"Jane"},{"filled":1,"sample":"+7 916 123-45-67"},)"
      R"({"filled":0,"sample":""},{"filled":1,"sample":"likes \"tea\""}]},"vcf":null})");
}

TEST(records_json, inspect_result_of_an_empty_csv_sheet_keeps_empty_arrays_and_objects) {
  // A default SpreadsheetInspect is still a present one, so its key holds an object of false, 0,
  // [] and {} rather than null.
  InspectResult result{"a.csv",        Direction::SpreadsheetToVcf, "a.vcf", false,
                       "windows-1252", SpreadsheetInspect{}};
  EXPECT_EQ(
      to_json(result),
      R"({"file_name":"a.csv","direction":"spreadsheet_to_vcf","suggested_name":"a.vcf",)"
      R"("size_exceeds_advisory":false,"encoding":"windows-1252","spreadsheet":{"has_header":false,)"
      R"("sheet":0,"sheets":[],)"
      R"("headers":[],"preview_rows":[],"total_rows":0,"guessed_mapping":{},"columns":[]},"vcf":null})");
}

TEST(records_json, inspect_result_of_a_vcard) {
  // The total of 12 is independent of the two contacts listed. The second contact stops after its
  // organization, yet title, address, birthday and website are still written, as empty text. The
  // birthday without a year passes through unchanged.
  VcfInspect vcf{12,
                 {PreviewContact{1, "Jane Doe", "+7 916 · 555 ext. 12", "j@x.org", "Acme", "CEO",
                                 "1 Main St · 2 Elm St", "--09-07", "https://a.example"},
                  PreviewContact{2, "", "", "b@x.org", ""}}};
  InspectResult result{"list.vcf", Direction::VcfToXlsx, "list.xlsx", false, "UTF-8", vcf};
  EXPECT_EQ(
      to_json(result),
      R"({"file_name":"list.vcf","direction":"vcf_to_xlsx","suggested_name":"list.xlsx",)"
      R"("size_exceeds_advisory":false,"encoding":"UTF-8","spreadsheet":null,"vcf":{"total":12,)"
      R"("preview_contacts":[)"
      R"({"row_number":1,"name":"Jane Doe","phone":"+7 916 · 555 ext. 12","email":"j@x.org","organization":"Acme",)"
      R"("title":"CEO","address":"1 Main St · 2 Elm St","birthday":"--09-07","website":"https://a.example"},)"
      R"({"row_number":2,"name":"","phone":"","email":"b@x.org","organization":"","title":"","address":"","birthday":"","website":""}]}})");
}

TEST(records_json, analyze_result_with_warnings_and_groups) {
  AnalyzeResult result;
  result.analysis.total_data_rows = 5;
  result.analysis.contacts_found = 4;
  result.analysis.preview = {PreviewContact{2, "Ann", "+7 916 123-45-67", "", ""}};
  // The second warning counts 7 but carries two examples, so count is not the length of either
  // list. Its markup stays as it is and only the quotes gain a backslash.
  result.analysis.warnings = {
      Warning{WarningKind::NoNameMapping, Severity::Warning, 0, {}, {}},
      Warning{WarningKind::SuspiciousPhone, Severity::Warning, 7, {2, 3}, {"12", "<b>7</b> \"x\""}},
      Warning{WarningKind::EmptyAfterMapping, Severity::Info, 1, {}, {}},
  };
  result.duplicates.groups = {
      DuplicateGroup{DuplicateReason::NamePhone,
                     "Ann / +7 916 123-45-67",
                     {2, 4},
                     {PreviewContact{2, "Ann", "+7 916 123-45-67", "", ""},
                      PreviewContact{4, "ann", "8 916 123 45 67", "a@b.cd", "Co"}}}};
  // The totals describe more than the list holds: 21 groups and 42 rows beside the single group of
  // two rows above.
  result.duplicates.limited = true;
  result.duplicates.total_groups = 21;
  result.duplicates.total_duplicate_rows = 42;
  result.duplicates.exact_repeats = 1;
  EXPECT_EQ(
      to_json(result),
      R"({"analysis":{"total_data_rows":5,"contacts_found":4,"preview":[{"row_number":2,"name":"Ann",)"
      R"("phone":"+7 916 123-45-67","email":"","organization":"","title":"","address":"","birthday":"","website":""}],"warnings":[)"
      R"({"kind":"no_name_mapping","severity":"warning","count":0,"example_rows":[],"example_values":[]},)"
      R"({"kind":"suspicious_phone","severity":"warning","count":7,"example_rows":[2,3],)"
      R"("example_values":["12","<b>7</b> \"x\""]},)"
      R"({"kind":"empty_after_mapping","severity":"info","count":1,"example_rows":[],"example_values":[]}]},)"
      R"("duplicates":{"groups":[{"reason":"name_phone","value":"Ann / +7 916 123-45-67","rows":[2,4],)"
      R"("contacts":[{"row_number":2,"name":"Ann","phone":"+7 916 123-45-67","email":"","organization":"","title":"","address":"","birthday":"","website":""},)"
      R"({"row_number":4,"name":"ann","phone":"8 916 123 45 67","email":"a@b.cd","organization":"Co","title":"","address":"","birthday":"","website":""}]}],)"
      R"("limited":true,"total_groups":21,"total_duplicate_rows":42,"exact_repeats":1}})");
}

TEST(records_json, an_empty_analysis_and_report) {
  // The two halves of an AnalyzeResult can also be written alone, with the same members they have
  // when nested.
  EXPECT_EQ(to_json(SpreadsheetAnalysis{}),
            R"({"total_data_rows":0,"contacts_found":0,"preview":[],"warnings":[]})");
  EXPECT_EQ(
      to_json(DuplicateReport{}),
      R"({"groups":[],"limited":false,"total_groups":0,"total_duplicate_rows":0,"exact_repeats":0})");
}
