/*
 * Runs the command functions on small inputs and checks their replies, or the exact code and
 * message of a refusal. Most inputs are built in memory, as CSV or vCard text from the helpers
 * below, and go in with a file name whose extension decides how the bytes are read; tests of
 * paths, saving and leftovers use a temporary directory instead. Results hold either a value or a
 * CmdError, so a test asserts which one it got before it looks inside. Cases that share their
 * checks sit in local tables, with SCOPED_TRACE naming the row that failed.
 */
#include "commands/commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/tests/fake_opener.hpp"
#include "commands/tests/temp_dir.hpp"
#include "engine/excel.hpp"
#include "engine/tests/compound_file_builder.hpp"

namespace fs = std::filesystem;
using namespace lumaro;
using namespace lumaro::commands;
using lumaro::testing::FakeOpener;
using lumaro::testing::slurp;
using lumaro::testing::spit;
using lumaro::testing::TempDir;

namespace {

// Builds contacts numbered from 1, so contact 8 is "Person 8" with a phone ending in "-08". The
// padding gives two digits up to 99, and the numbers differ, so no two cards share a phone.
std::string vcards(std::size_t count) {
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) {
    text += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + std::to_string(i) +
            "\r\nTEL:+7 916 000-00-" + (i < 10 ? "0" : "") + std::to_string(i) +
            "\r\nEND:VCARD\r\n";
  }
  return text;
}

// Data rows "Name i;+7 916 123-45-ii" under a header row.
std::string csv_rows(std::size_t count, bool header = true) {
  // Without the header the first data row becomes file row 1; with it, data row i sits on file row
  // i + 1. Tests that expect row numbers or totals depend on this shift.
  std::string text = header ? "Name;Phone\n" : "";
  for (std::size_t i = 1; i <= count; ++i) {
    text += "Name " + std::to_string(i) + ";+7 916 123-45-" + (i < 10 ? "0" : "") +
            std::to_string(i) + "\n";
  }
  return text;
}

// Stands for a user who has picked no sheet, header or encoding. Tests that need one of these
// choices build their own options.
const TableOptions DEFAULTS{};

}  // namespace

// Only the last dot counts, so "team.2024.xlsx" keeps its "2024". A dot at the very start belongs
// to the name: ".hidden" gains an extension instead of losing its whole name. A bare trailing dot
// is replaced, not doubled, and an empty name yields just the extension.
TEST(suggested_name, replaces_the_last_extension_or_adds_one) {
  const struct {
    const char* file_name;
    Direction direction;
    const char* want;
  } rows[] = {
      {"Contacts.CSV", Direction::SpreadsheetToVcf, "Contacts.vcf"},
      {"team.2024.xlsx", Direction::SpreadsheetToVcf, "team.2024.vcf"},
      {"list.vcf", Direction::VcfToXlsx, "list.xlsx"},
      {".hidden.csv", Direction::SpreadsheetToVcf, ".hidden.vcf"},
      {".hidden", Direction::VcfToXlsx, ".hidden.xlsx"},
      {"README", Direction::VcfToXlsx, "README.xlsx"},
      {"cards.", Direction::VcfToXlsx, "cards.xlsx"},
      {"", Direction::VcfToXlsx, ".xlsx"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file_name);
    EXPECT_EQ(suggested_name(r.file_name, r.direction), r.want);
  }
}

// The bounds are 5 MiB for spreadsheets and 2 MiB for vCards, each tried at the exact value and
// one byte above. The last row gives a vCard the spreadsheet bound, which must already be too
// much, so swapping the two limits would fail here.
TEST(size_exceeds_advisory, only_strictly_above_the_bound_of_the_input_kind) {
  const struct {
    Direction direction;
    std::size_t size;
    bool want;
  } rows[] = {
      {Direction::SpreadsheetToVcf, 0, false},
      {Direction::SpreadsheetToVcf, 5'242'880, false},
      {Direction::SpreadsheetToVcf, 5'242'881, true},
      {Direction::VcfToXlsx, 2'097'152, false},
      {Direction::VcfToXlsx, 2'097'153, true},
      {Direction::VcfToXlsx, 5'242'880, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.size));
    EXPECT_EQ(size_exceeds_advisory(r.direction, r.size), r.want);
  }
}

// Trailing slashes and "." components are dropped before the final name is taken, so "out.vcf//."
// still gives "vcf" and "a.d/./" gives "d", while ".." has no extension. A name that only starts
// with a dot has none either. Lower-casing touches ASCII letters alone: "ÇSV" becomes "Çsv".
TEST(save_extension, follows_the_last_dot_of_the_final_component_in_lower_case) {
  const struct {
    const char* path;
    const char* want;
  } rows[] = {
      {"out.VCF", "vcf"},
      {"/home/a/out.xlsx", "xlsx"},
      {"a.tar.GZ", "gz"},
      {"dir.d/out", ""},
      {".vcf", ""},
      {"/tmp/.vcf", ""},
      {"/tmp/.hidden.vcf", "vcf"},
      {"out.", ""},
      {"out.vcf/", "vcf"},
      {"out.vcf//.", "vcf"},
      {"out.vcf/..", ""},
      {"/", ""},
      {".", ""},
      {"/tmp/.vcf/", ""},
      {"a.d/./", "d"},
      {"", ""},
      {"ÄÖ.ÇSV", "Çsv"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(save_extension(r.path), r.want);
  }
}

// Row numbers go down by one wherever they occur: the preview, the example rows of warnings, and
// both the row list and the contacts of a duplicate group. Totals and counts are no row numbers
// and must stay, as must the example value "5", which merely looks like one.
TEST(lower_row_numbers, lowers_every_row_number_of_the_reply_and_nothing_else) {
  AnalyzeResult result;
  result.analysis.total_data_rows = 9;
  result.analysis.contacts_found = 7;
  result.analysis.preview = {PreviewContact{2, "A", "", "", ""},
                             PreviewContact{3, "B", "", "", ""}};
  result.analysis.warnings = {
      Warning{WarningKind::MissingChannel, Severity::Warning, 2, {2, 5}, {"A", "5"}},
      Warning{WarningKind::EmptyAfterMapping, Severity::Info, 2, {}, {}}};
  // A group states its rows twice, as a list and inside its contacts. Both must move together, 3
  // and 8 becoming 2 and 7, or the reply would contradict itself.
  result.duplicates.groups = {
      DuplicateGroup{DuplicateReason::Phone,
                     "+7",
                     {3, 8},
                     {PreviewContact{3, "B", "+7", "", ""}, PreviewContact{8, "C", "+7", "", ""}}}};
  result.duplicates.total_groups = 1;
  result.duplicates.total_duplicate_rows = 2;
  result.duplicates.exact_repeats = 1;
  lower_row_numbers(result);
  // Comparing the whole JSON text, not single fields, is what proves the "nothing else" part: a
  // change to any other value shows up as a difference. It also fixes the field names and their
  // order, so renaming or reordering a field breaks this test.
  EXPECT_EQ(
      to_json(result),
      R"({"analysis":{"total_data_rows":9,"contacts_found":7,"preview":[)"
      R"({"row_number":1,"name":"A","phone":"","email":"","organization":"","title":"","address":"","birthday":"","website":""},)"
      R"({"row_number":2,"name":"B","phone":"","email":"","organization":"","title":"","address":"","birthday":"","website":""}],"warnings":[)"
      R"({"kind":"missing_channel","severity":"warning","count":2,"example_rows":[1,4],"example_values":["A","5"]},)"
      R"({"kind":"empty_after_mapping","severity":"info","count":2,"example_rows":[],"example_values":[]}]},)"
      R"("duplicates":{"groups":[{"reason":"phone","value":"+7","rows":[2,7],"contacts":[)"
      R"({"row_number":2,"name":"B","phone":"+7","email":"","organization":"","title":"","address":"","birthday":"","website":""},)"
      R"({"row_number":7,"name":"C","phone":"+7","email":"","organization":"","title":"","address":"","birthday":"","website":""}]}],)"
      R"("limited":false,"total_groups":1,"total_duplicate_rows":2,"exact_repeats":1}})");
}

TEST(inspect, a_spreadsheet_previews_eight_rows_and_counts_them_all) {
  auto result = inspect_selected("Contacts.CSV", csv_rows(20), DEFAULTS);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->file_name, "Contacts.CSV");
  EXPECT_EQ(result->direction, Direction::SpreadsheetToVcf);
  EXPECT_EQ(result->suggested_name, "Contacts.vcf");
  // std::get throws if the content is of the other kind, so this line also checks that a
  // spreadsheet reply came back.
  const auto& sheet = std::get<SpreadsheetInspect>(result->content);
  EXPECT_TRUE(sheet.has_header);
  EXPECT_EQ(sheet.headers, (std::vector<std::string>{"Name", "Phone"}));
  ASSERT_EQ(sheet.preview_rows.size(), 8u);
  EXPECT_EQ(sheet.preview_rows[0], (Row{"Name 1", "+7 916 123-45-01"}));
  EXPECT_EQ(sheet.preview_rows[7], (Row{"Name 8", "+7 916 123-45-08"}));
  // The total covers the data rows beyond the preview but not the header line.
  EXPECT_EQ(sheet.total_rows, 20u);
  EXPECT_EQ(sheet.guessed_mapping,
            (ColumnMapping{{0, ContactField::FullName}, {1, ContactField::Phone}}));
}

// The row has two cells under three headers and is previewed with two; no empty cell is added for
// Email. The name of 300 characters comes back as its first 255.
TEST(inspect, short_rows_stay_short_and_cells_are_cut_to_255_characters) {
  const std::string long_name(300, 'n');
  auto result =
      inspect_selected("a.csv", "Name;Phone;Email\n" + long_name + ";+7 916 123-45-67\n", DEFAULTS);
  ASSERT_TRUE(result) << result.error().message;
  const auto& sheet = std::get<SpreadsheetInspect>(result->content);
  ASSERT_EQ(sheet.preview_rows.size(), 1u);
  EXPECT_EQ(sheet.preview_rows[0], (Row{std::string(255, 'n'), "+7 916 123-45-67"}));
  EXPECT_EQ(sheet.headers.size(), 3u);
}

// Unlike a CSV row, a workbook row is filled with empty cells up to the width of the sheet. Row
// and column indexes here start at 0, with row 0 as the header, so the lone "+7 916" at row 2,
// column 1 gives {"", "+7 916", ""}.
TEST(inspect, a_workbook_previews_every_row_as_wide_as_the_sheet) {
  using namespace lumaro::testing;
  std::string cells;
  const struct {
    std::uint16_t row, col;
    const char* text;
  } labels[] = {{0, 0, "Name"}, {0, 1, "Phone"}, {0, 2, "Note"}, {1, 0, "Ann"}, {2, 1, "+7 916"}};
  for (const auto& l : labels)
    cells += record(0x0204, cell_head(l.row, l.col) + latin1_string(l.text));
  auto result =
      inspect_selected("a.xls", xls_file(biff_workbook({{"Sheet1", cells, 0}})), DEFAULTS);
  ASSERT_TRUE(result) << result.error().message;
  const auto& sheet = std::get<SpreadsheetInspect>(result->content);
  EXPECT_EQ(sheet.preview_rows, (std::vector<Row>{{"Ann", "", ""}, {"", "+7 916", ""}}));
}

TEST(inspect, columns_are_counted_over_every_row_and_their_samples_cut_to_80_characters) {
  // Twelve rows: the only values of the last two columns lie beyond the eight previewed.
  std::string csv = "Name;Phone;Note;Company\n";
  // Phone stays empty in all twelve rows. Only row 10 has a note, of 101 characters, and only rows
  // 11 and 12 reach the Company column; the other rows are one cell shorter.
  for (int i = 1; i <= 12; ++i) {
    csv += "Name " + std::to_string(i) + ";;";
    csv += i == 10 ? std::string(100, 'x') + "\u00e9" : std::string();
    csv += i >= 11 ? ";Acme " + std::to_string(i) : std::string();
    csv += "\n";
  }
  auto result = inspect_selected("a.csv", csv, DEFAULTS);
  ASSERT_TRUE(result) << result.error().message;
  const auto& sheet = std::get<SpreadsheetInspect>(result->content);
  // Each pair is the number of filled cells and the first such value. Company gives {2, "Acme 11"}
  // although no previewed row has it, and a column without values gives zero and an empty sample.
  EXPECT_EQ(sheet.columns,
            (std::vector<ColumnStats>{
                {12, "Name 1"}, {0, ""}, {1, std::string(80, 'x')}, {2, "Acme 11"}}));
}

TEST(inspect, a_header_row_alone_has_no_preview_and_no_rows) {
  // The header choice is set here because with a single line there is no data row to compare it
  // with; the result must not hang on detection.
  auto result = inspect_selected("a.csv", "Name;Phone\n", TableOptions{0, true, std::nullopt});
  ASSERT_TRUE(result) << result.error().message;
  const auto& sheet = std::get<SpreadsheetInspect>(result->content);
  EXPECT_TRUE(sheet.preview_rows.empty());
  EXPECT_EQ(sheet.total_rows, 0u);
}

// A CSV has no third sheet, yet the number asked for is returned unchanged and the read succeeds.
// With the header choice left open, the first line is recognised as data, so the headers become
// the letters "A" and "B" and all three lines count as rows.
TEST(inspect, the_requested_sheet_is_sent_back_and_a_generated_header_is_reported) {
  auto result =
      inspect_selected("a.csv", csv_rows(3, false), TableOptions{3, std::nullopt, std::nullopt});
  ASSERT_TRUE(result) << result.error().message;
  const auto& sheet = std::get<SpreadsheetInspect>(result->content);
  EXPECT_EQ(sheet.sheet, 3u);
  EXPECT_FALSE(sheet.has_header);
  EXPECT_EQ(sheet.headers, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(sheet.total_rows, 3u);
}

// A vCard has no header line to skip, so the row number is simply the position of the contact: the
// eighth preview entry is number 8, while the total still counts all twelve.
TEST(inspect, a_vcard_previews_eight_contacts_numbered_from_one) {
  auto result = inspect_selected("list.vcf", vcards(12), DEFAULTS);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->suggested_name, "list.xlsx");
  const auto& vcf = std::get<VcfInspect>(result->content);
  EXPECT_EQ(vcf.total, 12u);
  ASSERT_EQ(vcf.preview_contacts.size(), 8u);
  EXPECT_EQ(vcf.preview_contacts[0], (PreviewContact{1, "Person 1", "+7 916 000-00-01", "", ""}));
  EXPECT_EQ(vcf.preview_contacts[7].row_number, 8u);
  EXPECT_EQ(vcf.preview_contacts[7].name, "Person 8");
}

TEST(inspect, advisory_flag_at_the_exact_bounds_of_each_kind) {
  // Blank lines pad the files without changing what they hold.
  const std::string csv = csv_rows(1);
  const std::string vcf = vcards(1);
  // The newline run is as long as the bound minus the size of the real content, so each file lands
  // exactly on the bound or one byte past it. Exceeding it only sets the flag: the inspection must
  // still succeed.
  const struct {
    const char* name;
    std::string bytes;
    bool want;
  } rows[] = {
      {"a.csv", csv + std::string(5'242'880 - csv.size(), '\n'), false},
      {"a.csv", csv + std::string(5'242'881 - csv.size(), '\n'), true},
      {"a.vcf", vcf + std::string(2'097'152 - vcf.size(), '\n'), false},
      {"a.vcf", vcf + std::string(2'097'153 - vcf.size(), '\n'), true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.bytes.size()));
    auto result = inspect_selected(r.name, r.bytes, DEFAULTS);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->size_exceeds_advisory, r.want);
  }
}

// The io messages are the system's own error text, and an unsupported format is named by its
// extension in lower case, "JPG" giving "jpg". The interface can rely on the codes, so both parts
// are compared exactly.
TEST(inspect, failures_carry_the_code_of_their_cause) {
  TempDir dir;
  const struct {
    const char* name;
    std::string path;
    std::string bytes;  // written to path unless empty
    CmdError want;
  } rows[] = {
      {"vcard without a contact",
       dir / "empty.vcf",
       "BEGIN:VCARD\r\nEND:VCARD\r\n",
       {"empty_result", "conversion produced an empty result"}},
      {"unknown kind",
       dir / "photo.JPG",
       "\xff\xd8 not a card",
       {"unsupported_format", "unsupported format: jpg"}},
      {"missing file", dir / "missing.csv", "", {"io", "No such file or directory"}},
      {"directory", dir.path().string(), "", {"io", "Is a directory"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The last two cases must not be written: that would create the file meant to be missing, or
    // try to write over the directory itself.
    if (!r.bytes.empty()) spit(r.path, r.bytes);
    auto result = inspect_file(r.path, DEFAULTS);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), r.want);
  }
}

TEST(analyze, row_numbers_are_the_file_s_own_whatever_the_header_choice) {
  // A file without a header row: its first line is file row 1.
  const std::string bytes = "Ann;12\nBob;+7 916 123-45-67\nBob;+7 916 123-45-67\n";
  const ColumnMapping mapping{{0, ContactField::FullName}, {1, ContactField::Phone}};
  // Row 1 holds the phone "12", which is suspicious only when that line is data. The two Bob rows
  // keep the numbers 2 and 3 under either choice, because numbering follows lines of the file and
  // not positions among the data rows.
  const struct {
    std::optional<bool> has_header;
    std::size_t first_preview_row;
    std::vector<std::size_t> suspicious_rows;
    std::vector<std::size_t> group_rows;
  } rows[] = {
      {false, 1, {1}, {2, 3}},
      // Read with a header, "Ann;12" is the header and the data starts at row 2.
      {true, 2, {}, {2, 3}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.has_header.value() ? "header" : "no header");
    auto result =
        analyze_selected("a.csv", bytes, mapping, TableOptions{0, r.has_header, std::nullopt});
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_FALSE(result->analysis.preview.empty());
    EXPECT_EQ(result->analysis.preview[0].row_number, r.first_preview_row);
    std::vector<std::size_t> suspicious;
    // If no such warning exists the list stays empty, which is just what the case with a header
    // expects.
    for (const auto& w : result->analysis.warnings) {
      if (w.kind == WarningKind::SuspiciousPhone) suspicious = w.example_rows;
    }
    EXPECT_EQ(suspicious, r.suspicious_rows);
    ASSERT_EQ(result->duplicates.groups.size(), 1u);
    EXPECT_EQ(result->duplicates.groups[0].rows, r.group_rows);
    // Contacts stand in the same order as the row list, so index 0 and index 1 must agree in both.
    EXPECT_EQ(result->duplicates.groups[0].contacts[0].row_number, r.group_rows[0]);
    EXPECT_EQ(result->duplicates.groups[0].contacts[1].row_number, r.group_rows[1]);
  }
}

// The header is row 1, so the three bad addresses are on rows 2 to 4. The long one has 97
// characters and is cut to its first 80, all of them "a". The value with angle brackets is
// returned as it was read, not escaped.
TEST(analyze, each_example_row_carries_its_value_cut_to_80_characters) {
  const std::string long_address = std::string(90, 'a') + "@@x.org";
  const std::string csv = "Name;Email\nAnn;ivan@@mail.ru\nBob;" + long_address + "\nCid;<b>c</b>\n";
  auto result = analyze_selected(
      "a.csv", csv, ColumnMapping{{0, ContactField::FullName}, {1, ContactField::Email}}, DEFAULTS);
  ASSERT_TRUE(result) << result.error().message;
  const Warning* invalid = nullptr;
  for (const auto& w : result->analysis.warnings) {
    // The pointer refers into the result, so the result must stay alive and unchanged until the
    // last check below.
    if (w.kind == WarningKind::InvalidEmail) invalid = &w;
  }
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->example_rows, (std::vector<std::size_t>{2, 3, 4}));
  EXPECT_EQ(invalid->example_values,
            (std::vector<std::string>{"ivan@@mail.ru", std::string(80, 'a'), "<b>c</b>"}));
}

TEST(analyze, a_vcard_is_refused_before_any_table_is_read) {
  // The bytes are no vCard at all: only the name decides, and no reader runs.
  auto result = analyze_selected("contacts.vcf", "not a card", ColumnMapping{}, DEFAULTS);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            (CmdError{"invalid_input", "analysis applies to spreadsheet inputs only"}));
}

TEST(convert, the_save_path_extension_picks_or_refuses_the_output) {
  const std::string csv = csv_rows(2);
  const std::string vcf = vcards(3);
  // A spreadsheet may only be saved as .vcf, a vCard as .xlsx or .csv, though the refusal for a
  // vCard mentions .xlsx alone. "dir/out.vcf/" passes because convert_selected looks only at the
  // extension and writes nothing; saving to such a path fails later, as a test below shows.
  const struct {
    const char* input;
    const std::string* bytes;
    const char* save_path;
    const char* want_extension;  // nullptr: refused with `refusal`
    const char* refusal;
  } rows[] = {
      {"a.csv", &csv, "out.VCF", "vcf", nullptr},
      {"a.csv", &csv, "out.xlsx", nullptr, "save path must end with .vcf"},
      {"a.csv", &csv, "out", nullptr, "save path must end with .vcf"},
      {"a.csv", &csv, ".vcf", nullptr, "save path must end with .vcf"},
      {"a.csv", &csv, "dir/out.vcf/", "vcf", nullptr},
      {"l.vcf", &vcf, "out.csv", "csv", nullptr},
      {"l.vcf", &vcf, "dir.x/out.XLSX", "xlsx", nullptr},
      {"l.vcf", &vcf, "out.vcf", nullptr, "save path must end with .xlsx"},
      {"l.vcf", &vcf, "out.xls", nullptr, "save path must end with .xlsx"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.input) + " -> " + r.save_path);
    auto output = convert_selected(r.input, *r.bytes, r.save_path, std::nullopt, false, DEFAULTS);
    if (r.want_extension == nullptr) {
      ASSERT_FALSE(output);
      EXPECT_EQ(output.error(), (CmdError{"invalid_input", r.refusal}));
      // A refused conversion has no output, so the checks after this point must be skipped.
      continue;
    }
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->file_extension, r.want_extension);
  }
}

TEST(convert, writes_the_output_and_replies_with_the_path_as_received) {
  TempDir dir;
  // The added line repeats "Name 3" with the same phone. Four contacts are written when repeats
  // are kept and three when they are excluded.
  spit(dir / "in.csv", csv_rows(3) + "Name 3;+7 916 123-45-03\n");
  const struct {
    bool exclude;
    std::size_t want;
  } rows[] = {{false, 4}, {true, 3}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.exclude);
    // Both rounds save to the same path, so the second also shows that an existing file is
    // replaced.
    auto saved =
        convert_and_save(dir / "in.csv", dir / "out.Vcf", std::nullopt, r.exclude, DEFAULTS);
    ASSERT_TRUE(saved) << saved.error().message;
    // The mixed case of "out.Vcf" must survive: lower-casing is for comparing the extension, not
    // for the path in the reply.
    EXPECT_EQ(saved->saved_path, dir / "out.Vcf");
    EXPECT_EQ(saved->contact_count, r.want);
    const std::string written = slurp(dir / "out.Vcf");
    EXPECT_EQ(written.rfind("BEGIN:VCARD\r\n", 0), 0u);
    EXPECT_NE(written.find("FN:Name 2\r\n"), std::string::npos);
  }
}

// Both paths are wrong on purpose, which fixes the order of the steps: the input is read before
// the save path is judged. Checking the extension first would turn this into invalid_input.
TEST(convert, an_unreadable_input_is_io_even_when_the_save_path_is_wrong_too) {
  TempDir dir;
  auto saved =
      convert_and_save(dir / "missing.csv", dir / "out.txt", std::nullopt, false, DEFAULTS);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), (CmdError{"io", "No such file or directory"}));
}

TEST(convert, an_unwritable_save_path_is_io_and_leaves_no_temporary_file) {
  TempDir dir;
  spit(dir / "in.csv", csv_rows(1));
  // An ordinary file where the save path needs a directory makes the write fail without relying on
  // permissions, which would not stop root.
  spit(dir / "blocker", "");
  // A path with a trailing "/" has the right extension but names no file that can be written.
  for (const char* save_path : {"blocker/out.vcf", "out.vcf/"}) {
    SCOPED_TRACE(save_path);
    auto saved = convert_and_save(dir / "in.csv", dir / save_path, std::nullopt, false, DEFAULTS);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, "io");
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  // The exact list rules out both a leftover temporary file and a partial output.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blocker", "in.csv"}));
}

TEST(save_template, only_an_xlsx_path_is_written) {
  TempDir dir;
  auto saved = save_template(dir / "template.XLSX");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->saved_path, dir / "template.XLSX");
  EXPECT_EQ(saved->contact_count, 0u);
  // An xlsx file is a ZIP archive, and those begin with "PK".
  EXPECT_EQ(slurp(dir / "template.XLSX").substr(0, 2), "PK");

  // Each name misses for its own reason: another extension, none at all, a last extension that is
  // not xlsx, and a leading dot that makes ".xlsx" a name without an extension.
  const char* refused[] = {"template.xls", "template", "template.xlsx.bak", ".xlsx"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    auto result = save_template(dir / name);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (CmdError{"invalid_input", "template path must end with .xlsx"}));
    // The refusal must come before anything is created at the path.
    EXPECT_FALSE(fs::exists(dir / name));
  }
}

// Sets the encoding and leaves the other options at their defaults; std::nullopt leaves the
// encoding to detection.
TableOptions with_encoding(std::optional<std::string> label) {
  TableOptions options;
  options.encoding = std::move(label);
  return options;
}

// "Jürgen Müller" in windows-1252, which detection finds; the other rows are the user's choice.
TEST(encoding, inspect_names_the_encoding_of_a_text_file_read_as_chosen) {
  // The byte FC is "ü" in windows-1252, "Э" in KOI8-R and "ь" in windows-1251, so the name read
  // back reveals which table was used. A hex escape swallows any hex digits after it; it ends here
  // because "r" and "l" are none.
  const std::string csv = "Vorname;Telefon\nJ\xFCrgen M\xFCller;+49 30 1234567\n";
  const std::string vcf = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:J\xFCrgen M\xFCller\r\nEND:VCARD\r\n";
  const struct {
    const char* file;
    // The row given as a literal binds this reference to a temporary string, which lives as long
    // as the table because the table is initialised with braces.
    const std::string& bytes;
    std::optional<std::string> label;
    const char* encoding;
    const char* name;
  } rows[] = {
      {"a.csv", csv, std::nullopt, "windows-1252", "Jürgen Müller"},
      {"a.csv", csv, "koi8-r", "KOI8-R", "JЭrgen MЭller"},
      {"a.csv", csv, " CP1251 ", "windows-1251", "Jьrgen Mьller"},
      {"a.csv", "Name\nJürgen\n", std::nullopt, "UTF-8", "Jürgen"},
      {"a.vcf", vcf, std::nullopt, "windows-1252", "Jürgen Müller"},
      {"a.vcf", vcf, "koi8-r", "KOI8-R", "JЭrgen MЭller"},
  };
  // Labels are matched without regard to case or surrounding spaces, and aliases count: " CP1251 "
  // is reported as "windows-1251".
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.file) + " " + r.label.value_or("(detected)"));
    auto result = inspect_selected(r.file, r.bytes, with_encoding(r.label));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->encoding, r.encoding);
    if (const auto* sheet = std::get_if<SpreadsheetInspect>(&result->content)) {
      ASSERT_FALSE(sheet->preview_rows.empty());
      EXPECT_EQ(sheet->preview_rows[0][0], r.name);
    } else {
      const auto& vcard = std::get<VcfInspect>(result->content);
      ASSERT_FALSE(vcard.preview_contacts.empty());
      EXPECT_EQ(vcard.preview_contacts[0].name, r.name);
    }
  }
  // A workbook has no text encoding, whatever the user chose.
  auto workbook = build_template_xlsx();
  ASSERT_TRUE(workbook);
  auto result = inspect_selected("t.xlsx", *workbook, with_encoding("koi8-r"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->encoding, std::nullopt);
}

TEST(encoding, analysis_and_conversion_read_the_text_in_the_chosen_encoding) {
  // "Имя;Телефон / Иван Петров" in KOI8-R.
  const std::string csv =
      "\xE9\xCD\xD1;\xF4\xC5\xCC\xC5\xC6\xCF\xCE\n\xE9\xD7\xC1\xCE \xF0\xC5\xD4\xD2\xCF\xD7;+7 900 "
      "111-22-33\n";
  // Columns are mapped by index, so the mapping still holds when the wrong encoding garbles the
  // header names.
  const ColumnMapping mapping{{0, ContactField::FullName}, {1, ContactField::Phone}};
  // Detection and the right label must agree. The wrong label is obeyed too: byte E9 is "И" in
  // KOI8-R but "й" in windows-1251, which turns "Иван" into "йЧБО".
  const struct {
    std::optional<std::string> label;
    const char* name;
  } rows[] = {
      {std::nullopt, "Иван Петров"}, {"koi8-r", "Иван Петров"}, {"windows-1251", "йЧБО рЕФТПЧ"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label.value_or("(detected)"));
    TableOptions options = with_encoding(r.label);
    options.has_header = true;  // a misread header would not be recognised as one
    auto analysis = analyze_selected("a.csv", csv, mapping, options);
    ASSERT_TRUE(analysis) << analysis.error().message;
    ASSERT_EQ(analysis->analysis.preview.size(), 1u);
    EXPECT_EQ(analysis->analysis.preview[0].name, r.name);
    // The same options go to analysis and conversion, so what the user saw in the preview is what
    // the saved card holds.
    auto output = convert_selected("a.csv", csv, "out.vcf", mapping, false, options);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_NE(output->bytes.find(std::string("FN:") + r.name + "\r\n"), std::string::npos)
        << output->bytes;
  }
  // The vCard path takes the choice too.
  const std::string vcf = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xE9\xD7\xC1\xCE\r\nEND:VCARD\r\n";
  auto koi8 =
      convert_selected("a.vcf", vcf, "out.csv", std::nullopt, false, with_encoding("koi8-r"));
  auto cp1251 =
      convert_selected("a.vcf", vcf, "out.csv", std::nullopt, false, with_encoding("cp1251"));
  ASSERT_TRUE(koi8 && cp1251);
  EXPECT_NE(koi8->bytes.find("Иван"), std::string::npos) << koi8->bytes;
  EXPECT_NE(cp1251->bytes.find("йЧБО"), std::string::npos) << cp1251->bytes;
}

// Inspection, analysis and conversion of either input kind must give the same error, with the
// label quoted as typed, instead of falling back to detection.
TEST(encoding, a_label_that_names_no_encoding_is_invalid_input_naming_it) {
  const CmdError want{"invalid_input", "unknown encoding label \"latin-9x\""};
  const TableOptions options = with_encoding("latin-9x");
  const std::string csv = csv_rows(2);
  auto inspected = inspect_selected("a.csv", csv, options);
  auto analyzed = analyze_selected("a.csv", csv, {{0, ContactField::FullName}}, options);
  auto converted = convert_selected("a.csv", csv, "out.vcf", std::nullopt, false, options);
  auto vcard = convert_selected("a.vcf", vcards(1), "out.xlsx", std::nullopt, false, options);
  // Every result is checked to be a failure first, since an error may only be read from one that
  // holds it.
  ASSERT_FALSE(inspected);
  ASSERT_FALSE(analyzed);
  ASSERT_FALSE(converted);
  ASSERT_FALSE(vcard);
  EXPECT_EQ(inspected.error(), want);
  EXPECT_EQ(analyzed.error(), want);
  EXPECT_EQ(converted.error(), want);
  EXPECT_EQ(vcard.error(), want);
}

TEST(open_project_site, hands_the_built_in_address_to_the_opener) {
  // Both outcomes are tried because the answer of the opener must reach the callback unchanged,
  // and exactly once. The callback fills a local vector by reference, which works since this
  // opener answers before the call returns.
  for (bool works : {true, false}) {
    SCOPED_TRACE(works);
    FakeOpener opener(works);
    std::vector<bool> answers;
    open_project_site(opener, [&answers](bool launched) { answers.push_back(launched); });
    EXPECT_EQ(opener.opened, std::vector<std::string>{LUMARO_PROJECT_SITE_URL});
    EXPECT_EQ(answers, std::vector<bool>{works});
  }
  EXPECT_EQ(project_site_url(), LUMARO_PROJECT_SITE_URL);
}
