/*
 * Feeds small contact files through the converter and compares the output bytes, contact counts
 * and errors with literal expectations. The file name picks the direction first; spreadsheet rows
 * are then mapped to contacts and written as vCard, while vCard input is written as a table. The
 * local convert helper fills in default options, and workbook_of supplies real workbook bytes. Two
 * tests compare runs with each other instead: threaded row writing against one sequential writer,
 * and a run whose input is overwritten midway against an undisturbed one. The last test sends
 * generated contacts through a table and back.
 */
#include "engine/convert.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/excel.hpp"
#include "engine/tests/contact_generator.hpp"
#include "engine/vcf.hpp"
#include "engine/workbook/xlsx_writer.hpp"

namespace lumaro {
namespace {

// A workbook with the given sheets of text cells, made with our writer.
std::string workbook_of(const std::vector<std::pair<std::string, std::vector<Row>>>& sheets) {
  workbook::XlsxWriter writer;
  for (const auto& [name, rows] : sheets) {
    auto sheet = writer.add_worksheet(name);
    EXPECT_TRUE(sheet);
    for (std::uint32_t r = 0; r < rows.size(); ++r)
      for (std::uint32_t c = 0; c < rows[r].size(); ++c)
        EXPECT_TRUE(writer.write_text(*sheet, r, c, rows[r][c]));
  }
  // A failed finish is reported here and yields an empty string, so the calling test carries on
  // and its own check on the conversion fails too.
  auto bytes = writer.finish();
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

// Supplies the defaults, so that a test names only the option it varies. A has_header of nullopt
// leaves the converter to decide whether the first row is a header; true or false overrides that
// decision.
Result<ConversionOutput> convert(std::string_view name, std::string_view bytes,
                                 ConvertSettings settings = {}, std::size_t sheet = 0,
                                 std::optional<bool> has_header = std::nullopt,
                                 bool output_csv = false) {
  return convert_with_settings(name, bytes, settings, sheet, has_header, output_csv);
}

// The first card has a note that starts like a formula, so it shows the guarding of cells. The
// second has no last name, an escaped comma in its organization and two phones, one with an
// extension, which forces the extra phone and extension columns in table output.
const char* const TWO_CARDS =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Anna;;;\r\nFN:Anna Smith\r\nTEL;TYPE=CELL:+7 916 "
    "123-45-67\r\n"
    "EMAIL;TYPE=INTERNET:anna@example.com\r\nNOTE:=1+1\r\nEND:VCARD\r\n\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Bob;;;\r\nFN:Bob\r\nTEL;TYPE=CELL:8 916 000-00-01\r\n"
    "TEL;TYPE=WORK,VOICE:+7 495 123-45-67 ext. 101\r\nORG:Acme\\, Inc.\r\nEND:VCARD\r\n\r\n";

// A known extension wins over the content, in any letter case: data.xlsx stays a spreadsheet
// although it holds vCard text. The content is searched only when the extension settles nothing,
// and only the part after the last dot counts, so a.csv.bak is reported as bak.
TEST(detect_direction, by_extension_then_by_vcard_text) {
  // Builds little-endian UTF-16 by hand: the two-byte mark, then each of the 11 ASCII characters
  // followed by a zero byte, 24 bytes in all. The braced list appends both characters; a string
  // literal would lose the zero.
  const std::string utf16_vcard = [] {
    std::string s = "\xFF\xFE";
    for (const char c : std::string("begin:vcard")) s += {c, '\0'};
    return s;
  }();
  const struct {
    const char* name;
    std::string bytes;
    const char* want;  // a direction name, or the error message
  } rows[] = {
      {"contacts.VCF", "anything", "vcf_to_xlsx"},
      {"contacts.vcf", "", "vcf_to_xlsx"},
      {"book.XLSX", "", "spreadsheet_to_vcf"},
      {"old.xls", "", "spreadsheet_to_vcf"},
      {"list.Csv", "", "spreadsheet_to_vcf"},
      {"data.xlsx", "BEGIN:VCARD\r\nEND:VCARD\r\n", "spreadsheet_to_vcf"},
      {"notes.txt", "some text begin:vcard more", "vcf_to_xlsx"},
      {"contacts", utf16_vcard, "vcf_to_xlsx"},
      {"archive.tar.VCF", "", "vcf_to_xlsx"},
      {"README", "plain text", "unsupported format: "},
      {"file.", "plain text", "unsupported format: "},
      {"photo.JPG", "\xFF\xD8\xFF", "unsupported format: jpg"},
      {"contacts.TXT", "no cards here", "unsupported format: txt"},
      {"a.csv.bak", "x", "unsupported format: bak"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto direction = detect_direction(r.name, r.bytes);
    // The want column serves both outcomes. A row that expects an error but gets a direction still
    // fails, because no direction name equals an error message.
    if (direction) {
      EXPECT_EQ(direction_name(*direction), r.want);
      continue;
    }
    EXPECT_EQ(direction.error().kind(), ErrorKind::UnsupportedFormat);
    EXPECT_EQ(direction.error().message(), r.want);
  }
}

// Four lines give two cards: the header is recognized without being declared, and the record of
// bare semicolons is dropped. A two-word name is split into last and first name, a single word
// becomes the first name, and phones keep their spacing as typed. The empty email of the last row
// writes no EMAIL line.
TEST(convert_with_settings, csv_becomes_vcard) {
  const std::string csv =
      "Name;Phone;Email\r\nAnna Smith;+7 916 123-45-67;anna@example.com\r\n;;\r\nBob;8 916 "
      "000-00-01;\r\n";
  auto out = convert("contacts.csv", csv);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->file_extension, "vcf");
  EXPECT_EQ(out->contact_count, 2u);
  EXPECT_EQ(out->bytes,
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Anna;;;\r\nFN:Anna Smith\r\nTEL;TYPE=CELL:+7 "
            "916 123-45-67\r\n"
            "EMAIL;TYPE=INTERNET:anna@example.com\r\nEND:VCARD\r\n\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Bob;;;\r\nFN:Bob\r\nTEL;TYPE=CELL:8 916 "
            "000-00-01\r\nEND:VCARD\r\n\r\n");
}

TEST(rows_to_vcf, a_large_table_gives_the_same_cards_on_any_number_of_threads) {
  // Rows of every kind: empty ones, rejected phones, several values in a cell, address parts.
  std::vector<Row> rows{{"First", "Last", "Phone", "Email", "Company", "Street", "City"}};
  // Kinds 1, 3, 4 and 6 hold usable values and come up 586 + 586 + 586 + 585 = 2343 times in 4100
  // rows, enough on their own for the minimum of 2000 checked below. Some rows stop before the
  // last mapped column, so the mapping also meets cells that do not exist.
  for (std::size_t i = 0; i < 4100; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 7) {
      case 0:
        rows.push_back({});
        break;
      case 1:
        rows.push_back({"Анна " + n, "Иванова", "+7 916 123-" + n, "a" + n + "@example.com"});
        break;
      case 2:
        rows.push_back({"", "", "n/a " + n, "not an address"});
        break;
      case 3:
        rows.push_back({"", "", "", "", "Acme " + n, "Main St " + n, "Springfield"});
        break;
      case 4:
        rows.push_back({"Bo", "", "+1 555 01" + n + ", 8 800 " + n});
        break;
      case 5:
        rows.push_back({"", "", "", "", "", "", ""});
        break;
      default:
        rows.push_back({"Ё" + n, "Smith, Jr.", "", "x" + n + "@example.org; y@example.org"});
    }
  }
  // Columns 5 and 6 both map to Address, so the street and the city of one row go to the same
  // field.
  const ColumnMapping mapping{{0, ContactField::FirstName},    {1, ContactField::LastName},
                              {2, ContactField::Phone},        {3, ContactField::Email},
                              {4, ContactField::Organization}, {5, ContactField::Address},
                              {6, ContactField::Address}};
  // What one writer makes of the mapped rows, one after another.
  const MappingOutcome listed = apply_mapping(rows, mapping);
  VcfWriter whole;
  for (const MappedRow& row : listed.rows) whole.add(row.contact);
  const std::string expected = whole.take();
  // Guards the comparison itself: with few or no mapped rows, the thread counts below would agree
  // without proving much.
  ASSERT_GT(listed.rows.size(), 2000u);
  // The joined output must be byte for byte what the single writer made, so contacts have to stay
  // in row order however the rows are divided. A count of 1000 leaves only about four rows for
  // each thread.
  for (const std::size_t threads : {1, 2, 3, 5, 8, 1000}) {
    SCOPED_TRACE(threads);
    // Starts at a value no run here should report, so a call that forgets to set the count is
    // noticed. This matters most for the header-only call, where the right answer is 0.
    std::size_t written = 99;
    EXPECT_EQ(rows_to_vcf(rows, mapping, DateSerials::None, threads, written), expected);
    EXPECT_EQ(written, listed.rows.size());
  }
  // A header alone makes no card.
  std::size_t written = 99;
  EXPECT_EQ(rows_to_vcf(std::span(rows).first(1), mapping, DateSerials::None, 4, written), "");
  EXPECT_EQ(written, 0u);
}

// Shows how the mapping, the header flag and the sheet index each change the result for the same
// kind of input, beginning with what the converter guesses when given none of them.
TEST(convert_with_settings, settings_and_table_options_apply_to_spreadsheets) {
  const std::string csv = "Ann;+7 916 123-45-67;Acme\r\nBob;+7 916 000-00-01;Initech\r\n";
  // The first line holds a phone, so it is data and the guess maps name and phone.
  auto guessed = convert("people.csv", csv);
  ASSERT_TRUE(guessed) << guessed.error().message();
  EXPECT_EQ(guessed->contact_count, 2u);
  EXPECT_EQ(guessed->bytes.find("ORG:"), std::string::npos);

  ConvertSettings organisations;
  // A given mapping replaces the guess instead of adding to it. With column 2 alone mapped, names
  // and phones vanish from the cards, N stays empty and FN falls back to the organization.
  organisations.mapping = ColumnMapping{{2, ContactField::Organization}};
  auto chosen = convert("people.csv", csv, organisations);
  ASSERT_TRUE(chosen) << chosen.error().message();
  EXPECT_EQ(
      chosen->bytes,
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Acme\r\nORG:Acme\r\nEND:VCARD\r\n\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Initech\r\nORG:Initech\r\nEND:VCARD\r\n\r\n");

  // Declared a header, the first line is not converted.
  auto with_header = convert("people.csv", csv, {}, 0, true);
  ASSERT_FALSE(with_header);  // the header words "Ann", "+7…" name no field, so nothing maps
  EXPECT_EQ(with_header.error().kind(), ErrorKind::EmptyResult);
  ConvertSettings names;
  // With an explicit mapping the header words no longer matter, so declaring a header only removes
  // the first line: two lines leave one contact, the second.
  names.mapping = ColumnMapping{{0, ContactField::FullName}};
  auto header_skipped = convert("people.csv", csv, names, 0, true);
  ASSERT_TRUE(header_skipped);
  EXPECT_EQ(header_skipped->contact_count, 1u);
  EXPECT_NE(header_skipped->bytes.find("FN:Bob\r\n"), std::string::npos);

  const std::string book =
      workbook_of({{"First", {{"Name", "Phone"}, {"Ann", "+7 916 123-45-67"}}},
                   {"Second", {{"Name", "Email"}, {"Cid", "cid@example.com"}, {"Dan", ""}}}});
  // Sheet indexes start at 0, so 1 selects the second sheet. Its last row has a name but an empty
  // email and still counts, which gives two contacts.
  auto second = convert("book.xlsx", book, {}, 1);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->contact_count, 2u);
  EXPECT_NE(second->bytes.find("EMAIL;TYPE=INTERNET:cid@example.com\r\n"), std::string::npos);
}

// The six data rows give four contacts without the setting, because the two rows holding nothing
// but a note make no card. With it, two remain: repeats are found even when other rows lie between
// them, the first occurrence keeps its place, and a differing note is enough to make a contact
// distinct.
TEST(convert_with_settings, xlsx_to_vcard_can_skip_exact_repeats) {
  const std::string book = workbook_of({{"Contacts",
                                         {{"Full Name", "Phone", "Note"},
                                          {"Ann", "+7 916 123-45-67", ""},
                                          {"Ann", "+7 916 123-45-67", ""},
                                          {"Ann", "+7 916 123-45-67", "other"},
                                          {"", "", "only a note"},
                                          {"", "", "only a note"},
                                          {"Ann", "+7 916 123-45-67", ""}}}});
  auto all = convert("book.xlsx", book);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->contact_count, 4u);

  ConvertSettings skip;
  skip.exclude_duplicates = true;
  auto kept = convert("book.xlsx", book, skip);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->contact_count, 2u);
  EXPECT_EQ(kept->bytes,
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Ann;;;\r\nFN:Ann\r\nTEL;TYPE=CELL:+7 916 "
            "123-45-67\r\nEND:VCARD\r\n\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Ann;;;\r\nFN:Ann\r\nTEL;TYPE=CELL:+7 916 "
            "123-45-67\r\nNOTE:other\r\n"
            "END:VCARD\r\n\r\n");
}

TEST(convert_with_settings, vcard_becomes_xlsx_or_csv) {
  auto xlsx = convert("contacts.vcf", TWO_CARDS);
  ASSERT_TRUE(xlsx) << xlsx.error().message();
  EXPECT_EQ(xlsx->file_extension, "xlsx");
  EXPECT_EQ(xlsx->contact_count, 2u);
  // Reads the workbook back instead of comparing its bytes, so the check is on cell values.
  // Trailing empty cells are absent after reading, which is why the first contact's row has 7
  // cells under a header of 10.
  auto sheet = read_sheet(xlsx->bytes, 0);
  ASSERT_TRUE(sheet) << sheet.error().message();
  // The note is written formula-guarded and read back without the guard.
  const std::vector<Row> want{
      {"First Name", "Last Name", "Full Name", "Phone", "Email", "Organization", "Note",
       "Extension", "Phone 2", "Extension 2"},
      {"Anna", "Smith", "Anna Smith", "+7 916 123-45-67", "anna@example.com", "", "=1+1"},
      {"Bob", "", "Bob", "8 916 000-00-01", "", "Acme, Inc.", "", "", "+7 495 123-45-67", "101"},
  };
  EXPECT_EQ(sheet->rows, want);

  // The same settings that a spreadsheet would use are ignored for vCard input.
  ConvertSettings ignored;
  // An empty mapping makes a spreadsheet fail with EmptyResult, as the failure table further down
  // shows, so two contacts here prove that the mapping is not consulted for vCard input.
  ignored.mapping = ColumnMapping{};
  ignored.exclude_duplicates = true;
  auto csv = convert("contacts.vcf", TWO_CARDS, ignored, 3, false, true);
  ASSERT_TRUE(csv) << csv.error().message();
  EXPECT_EQ(csv->file_extension, "csv");
  EXPECT_EQ(csv->contact_count, 2u);
  // Unlike the workbook check, this sees the raw text, so the guards are visible: cells beginning
  // with + or = get a leading apostrophe, while the phone beginning with 8 does not. The comma in
  // the organization needs no quotes because the delimiter is a semicolon. Short contacts are
  // padded to the full 10 columns.
  EXPECT_EQ(csv->bytes,
            "\xEF\xBB\xBF"
            "First Name;Last Name;Full Name;Phone;Email;Organization;Note;Extension;Phone "
            "2;Extension 2\r\n"
            "Anna;Smith;Anna Smith;'+7 916 123-45-67;anna@example.com;;'=1+1;;;\r\n"
            "Bob;;Bob;8 916 000-00-01;;Acme, Inc.;;;'+7 495 123-45-67;101\r\n");
}

// The caller may release the input once told it has been read: the output is the same when
// the bytes are overwritten right then, in every direction.
TEST(convert_with_settings, the_input_is_not_read_after_input_read) {
  const std::string csv = "Full Name;Phone\r\nAnna;+7 916 123-45-67\r\nBob;8 916 000-00-01\r\n";
  const std::string book = workbook_of(
      {{"Contacts", {{"Full Name", "Phone"}, {"Anna", "+7 916 123-45-67"}, {"Bob", ""}}}});
  const struct {
    const char* name;
    std::string bytes;
    bool output_csv;
  } rows[] = {
      {"a.csv", csv, false},
      {"a.xlsx", book, false},
      {"a.vcf", TWO_CARDS, false},
      {"a.vcf", TWO_CARDS, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto plain = convert(r.name, r.bytes, {}, 0, std::nullopt, r.output_csv);
    ASSERT_TRUE(plain) << plain.error().message();
    // The converter gets a view of this private copy, so the callback can spoil exactly the bytes
    // being converted. Filling in place keeps the size and the buffer, so the view stays valid and
    // a late read would find x characters instead of crashing.
    std::string bytes = r.bytes;
    int calls = 0;
    ConvertSettings settings;
    settings.input_read = [&] {
      ++calls;
      std::fill(bytes.begin(), bytes.end(), 'x');
    };
    auto released = convert(r.name, bytes, settings, 0, std::nullopt, r.output_csv);
    ASSERT_TRUE(released) << released.error().message();
    // Exactly one call is required: none would leave the caller holding the input, and without
    // this check the output comparison would pass even if the callback never ran.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(released->bytes, plain->bytes);
    EXPECT_EQ(released->contact_count, plain->contact_count);
  }
}

TEST(convert_with_settings, failures_come_back_as_errors) {
  std::string wide_card = "BEGIN:VCARD\r\nFN:Wide\r\n";
  // The 300 numbers differ in their last four digits, 1000 to 1299. Each needs a phone column of
  // its own, which goes past the 256 columns the writer accepts.
  for (int i = 0; i < 300; ++i) wide_card += "TEL:+7 916 000-" + std::to_string(1000 + i) + "\r\n";
  wide_card += "END:VCARD\r\n";
  ConvertSettings empty_mapping;
  empty_mapping.mapping = ColumnMapping{};
  ConvertSettings skip;
  skip.exclude_duplicates = true;
  // Only the name column is mapped, so rows holding just a note become no contact, and skipping
  // repeats must not turn that into a success.
  skip.mapping = ColumnMapping{{0, ContactField::FullName}};

  const std::string empty = "conversion produced an empty result";
  const struct {
    const char* name;
    // The extension of this name selects the direction, as in detect_direction. That is why vCard
    // text under an .xlsx name reaches the workbook reader and fails there, not as an unsupported
    // format.
    const char* file;
    std::string bytes;
    ConvertSettings settings;
    ErrorKind kind;
    std::string message;
  } rows[] = {
      {"header only", "a.csv", "Name;Phone\r\n", {}, ErrorKind::EmptyResult, empty},
      {"blank rows after the header",
       "a.csv",
       "Name;Phone\r\n;\r\n ; \r\n",
       {},
       ErrorKind::EmptyResult,
       empty},
      {"empty mapping", "a.csv", "Name;Phone\r\nAnn;+7 916 123-45-67\r\n", empty_mapping,
       ErrorKind::EmptyResult, empty},
      {"repeats of rows that map to nothing", "a.csv", "Name;Note\r\n;x\r\n;x\r\n", skip,
       ErrorKind::EmptyResult, empty},
      {"vCard without a card", "a.vcf", "nothing here", {}, ErrorKind::EmptyResult, empty},
      {"vCard text named as a workbook",
       "data.xlsx",
       "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n",
       {},
       ErrorKind::ExcelRead,
       "Excel read error: Cannot detect file format"},
      {"unknown kind",
       "photo.JPG",
       "\xFF\xD8",
       {},
       ErrorKind::UnsupportedFormat,
       "unsupported format: jpg"},
      {"writer limit",
       "wide.vcf",
       wide_card,
       {},
       ErrorKind::InvalidInput,
       "invalid input: too many contact columns (maximum 256)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto out = convert(r.file, r.bytes, r.settings);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), r.kind);
    EXPECT_EQ(out.error().message(), r.message);
  }
}

void expect_same_contacts(const std::vector<Contact>& want, const std::vector<Contact>& got) {
  // Stops before the loop, since got is indexed by positions of want. The assertion leaves only
  // this helper; the calling test goes on to its next format.
  ASSERT_EQ(got.size(), want.size());
  std::size_t reported = 0;
  // Stops after five differing contacts, so that one systematic fault does not flood the log with
  // thousands of messages.
  for (std::size_t i = 0; i < want.size() && reported < 5; ++i) {
    if (const auto difference = testing::first_difference(want[i], got[i])) {
      ADD_FAILURE() << "contact " << i << ": " << *difference;
      ++reported;
    }
  }
}

TEST(convert_with_settings, vcard_through_csv_or_xlsx_and_back_keeps_every_contact) {
  // Generated contacts with every character the writers escape or guard, long notes with line
  // breaks, Cyrillic, CJK and emoji, texts at their caps, as many as a table takes back.
  testing::Choices choices(20261225);
  // The fixed seed makes each run generate the same contacts, so a reported contact index can be
  // looked up again.
  const std::vector<Contact> contacts = testing::generate_contacts(choices, MAX_CONTACTS);
  for (const bool csv : {true, false}) {
    SCOPED_TRACE(csv ? "through CSV" : "through XLSX");
    // Each format takes back a different number of rows. The minimum also keeps the workbook count
    // within the contacts generated, as first(count) must not reach past the end of the span.
    const std::size_t count = csv ? MAX_CSV_ROWS : std::min(MAX_SHEET_ROWS, MAX_CONTACTS);
    const std::string vcf = write_vcf(std::span(contacts).first(count));
    // The expectation starts from the parsed vCard text, not from the generated contacts, so that
    // changes made by writing and parsing vCard are not blamed on the table. What a table itself
    // alters is then applied by as_through_table.
    const auto read = parse_vcf(vcf);
    ASSERT_TRUE(read) << read.error().message();
    const auto back = testing::through_table(vcf, csv);
    ASSERT_TRUE(back) << back.error().message();
    std::vector<Contact> want;
    for (const Contact& c : *read) want.push_back(testing::as_through_table(c));
    expect_same_contacts(want, *back);
  }
}

}  // namespace
}  // namespace lumaro
