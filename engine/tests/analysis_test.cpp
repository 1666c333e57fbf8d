/*
 * Runs small hand-written tables through analyze_spreadsheet and compares the warnings, counts and
 * preview rows that come out, then pins the texts that previews and warning kinds turn into. Most
 * tests build their table with with_header and read it through NAME_PHONE_EMAIL. Row numbers in
 * the results are one-based and count the header, so the first data row is row 2. render flattens
 * a warning list into one string, which lets a single comparison cover the kinds, their order,
 * severities, counts and examples.
 */
#include "engine/analysis.hpp"
#include "engine/duplicates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumaro {
namespace {

// "kind/severity count [row=value,…]" per warning, joined by "; ".
std::string render(const std::vector<Warning>& warnings) {
  std::string out;
  for (const auto& w : warnings) {
    if (!out.empty()) out += "; ";
    out += std::string(warning_kind_name(w.kind)) + "/" + std::string(severity_name(w.severity)) +
           " " + std::to_string(w.count) + " [";
    // The two example lists are walked by row, so a value list that is too short prints "?" for
    // the missing entry and is not read past its end.
    for (std::size_t i = 0; i < w.example_rows.size(); ++i)
      out += (i ? "," : "") + std::to_string(w.example_rows[i]) + "=" +
             (i < w.example_values.size() ? w.example_values[i] : "?");
    // Lists of unequal length add their value count to the text. Without it, surplus values would
    // go unnoticed, since the loop above stops at the last row.
    if (w.example_values.size() != w.example_rows.size())
      out += " values " + std::to_string(w.example_values.size());
    out += "]";
  }
  return out;
}

// Column 3, "Extra", stays unmapped here; a case that needs it, such as the organisation one,
// brings its own mapping.
const ColumnMapping NAME_PHONE_EMAIL{
    {0, ContactField::FullName}, {1, ContactField::Phone}, {2, ContactField::Email}};

// Takes the data by value, so the insertion changes a copy and the caller's rows keep their
// positions. Data index i ends up at grid index i + 1, which the warnings report as row i + 2.
std::vector<Row> with_header(std::vector<Row> data) {
  data.insert(data.begin(), Row{"Name", "Phone", "Email", "Extra"});
  return data;
}

// Warnings come in a fixed order of kinds, not in row order. In "all checks at once" row 2 ("Ann",
// "123", "bad") appears under missing_channel, invalid_email and suspicious_phone, with row 3's
// missing_name between them. The row holding one empty cell gives none of these and only adds to
// empty_after_mapping, which carries no examples.
TEST(analyze_spreadsheet, warnings_with_counts_and_example_rows) {
  // Ten rows exceed the number of examples a warning keeps: the count must still say 10 while only
  // rows 2 to 7 are listed.
  std::vector<Row> ten_without_channel;
  for (int i = 0; i < 10; ++i)
    ten_without_channel.push_back({"Person " + std::to_string(i), "", ""});

  // Some expectations hang on what makes a row empty. A row with nothing but an invalid e-mail, or
  // nothing but a birthday, counts as empty_after_mapping and gets no other warning, while a lone
  // short phone "12" is kept and reported. Mapping-level warnings have count 0 and no rows. In the
  // birthday case "0/0/00" and a single space count as blank, so just rows 2, 4 and 7 are
  // reported.
  const struct {
    const char* name;
    std::vector<Row> data;
    ColumnMapping mapping;
    const char* want;
  } rows[] = {
      {"name column only",
       {{"Anna"}, {"Bob"}},
       {{0, ContactField::FullName}},
       "no_channel_mapping/danger 0 []; missing_channel/warning 2 [2=Anna,3=Bob]"},
      {"no name column",
       {{"", "+7 916 123-45-67", ""}, {"", "", "b@x.org"}, {"", "12", ""}},
       {{1, ContactField::Phone}, {2, ContactField::Email}},
       // Row 4 keeps its phone "12", which is no usable channel: missing_channel, not missing_name.
       "no_name_mapping/warning 0 []; missing_channel/warning 1 [4=12]; "
       "missing_name/info 2 [2=+7 916 123-45-67,3=b@x.org]; suspicious_phone/warning 1 [4=12]"},
      {"short phone and no e-mail",
       {{"Ann", "123", ""}},
       NAME_PHONE_EMAIL,
       "missing_channel/warning 1 [2=123]; suspicious_phone/warning 1 [2=123]"},
      {"invalid e-mail beside a valid phone",
       {{"Ann", "+7 916 123-45-67", "not-an-address"}},
       NAME_PHONE_EMAIL,
       "invalid_email/warning 1 [2=not-an-address]"},
      {"only an invalid e-mail",
       {{"", "", "not-an-address"}, {"Bob", "+7 916 123-45-67", ""}},
       NAME_PHONE_EMAIL,
       "empty_after_mapping/info 1 []"},
      {"exponent notation",
       {{"Ann", "7.9161234567E+10", "a@x.org"}, {"Bob", "+7 916 123-45-67", "b@x.org"}},
       NAME_PHONE_EMAIL,
       "suspicious_phone/warning 1 [2=7.9161234567E+10]"},
      {"ten rows without channel, six examples", ten_without_channel, NAME_PHONE_EMAIL,
       "missing_channel/warning 10 [2=Person 0,3=Person 1,4=Person 2,5=Person 3,6=Person "
       "4,7=Person 5]"},
      {"organisation only counts once",
       {{"", "", "", "Acme"}},
       {{0, ContactField::FullName},
        {1, ContactField::Phone},
        {2, ContactField::Email},
        {3, ContactField::Organization}},
       "missing_channel/warning 1 [2=Acme]"},
      {"empty mapping",
       {{"Ann", "+7 916 123-45-67"}, {"Bob"}},
       {},
       "no_channel_mapping/danger 0 []; no_name_mapping/warning 0 []; empty_after_mapping/info 2 "
       "[]"},
      {"second e-mail column invalid",
       {{"Ann", "a@x.org", "bad"}, {"Bob", "", "b@x.org"}},
       {{0, ContactField::FullName}, {1, ContactField::Email}, {2, ContactField::Email}},
       "invalid_email/warning 1 [2=bad]"},
      {"second phone column suspicious",
       {{"Ann", "+7 916 123-45-67", "1e5"}},
       {{0, ContactField::FullName}, {1, ContactField::Phone}, {2, ContactField::Phone}},
       "suspicious_phone/warning 1 [2=1e5]"},
      {"mapped columns beyond a short row",
       {{"Ann"}},
       NAME_PHONE_EMAIL,
       "missing_channel/warning 1 [2=Ann]"},
      {"birthdays that cannot be read, before the empty rows",
       {{"Ann", "a@x.org", "31.02.1990"},
        {"Bob", "b@x.org", "07.09.1987"},
        {"Cid", "c@x.org", "7.9.87"},
        {"Dan", "d@x.org", "0/0/00"},
        {"Eve", "e@x.org", " "},
        {"Fay", "f@x.org", "--13-01"},
        {"", "", "1.1.1990"}},
       {{0, ContactField::FullName}, {1, ContactField::Email}, {2, ContactField::Birthday}},
       "invalid_birthday/warning 3 [2=31.02.1990,4=7.9.87,7=--13-01]; empty_after_mapping/info 1 "
       "[]"},
      {"all checks at once",
       {{"Ann", "123", "bad"},
        {"", "+7 916 123-45-67", ""},
        {""},
        {"Cid", "+7 916 123-45-68", "c@x.org"}},
       NAME_PHONE_EMAIL,
       "missing_channel/warning 1 [2=123]; missing_name/info 1 [3=+7 916 123-45-67]; "
       "invalid_email/warning 1 [2=bad]; suspicious_phone/warning 1 [2=123]; "
       "empty_after_mapping/info 1 []"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The same table serves both calls below, so any difference between their results comes from
    // the overload alone.
    const auto table = with_header(r.data);
    EXPECT_EQ(render(analyze_spreadsheet(table, r.mapping).warnings), r.want);
    // The overload that is handed rows already mapped must warn exactly as the one that takes only
    // the table and the mapping; the two may not drift apart.
    EXPECT_EQ(
        render(analyze_spreadsheet(table, r.mapping, apply_mapping(table, r.mapping)).warnings),
        r.want);
  }
}

// A phone is suspicious when its raw text holds a number in exponent form or when it has too few
// digits. The exponent needs a digit after the "e" and no space before it: "79161234567e5"
// matches, "123456e+" and "123456 e9" do not. The match may sit inside a longer text, as in
// "1,5e-7 123456". "12345" is caught by its five digits alone, whereas the six of "123456e" pass.
TEST(analyze_spreadsheet, exponent_pattern_on_the_raw_cell) {
  const struct {
    const char* phone;
    bool suspicious;
  } rows[] = {
      {"7.9161234567E+10", true},
      {"79161234567e5", true},
      {"1,5e-7 123456", true},
      {"1234567,E9", true},
      {"123456 e9", false},
      {"123456e", false},
      {"123456e+", false},
      {"+7 916 123-45-67", false},
      {"1.2.3e4 567", true},
      {"12 345 678", false},
      {"12345", true},
      {"x 1234567 ext. 5", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.phone);
    // The name and the valid e-mail keep every other check quiet, so the whole rendered text can
    // be compared and an unexpected warning fails the case too.
    const auto analysis =
        analyze_spreadsheet(with_header({{"Ann", r.phone, "a@x.org"}}), NAME_PHONE_EMAIL);
    EXPECT_EQ(render(analysis.warnings),
              r.suspicious ? "suspicious_phone/warning 1 [2=" + std::string(r.phone) + "]" : "");
  }
}

TEST(analyze_spreadsheet, counts_and_preview) {
  std::vector<Row> data;
  // The last two digits run from 10 to 29, so no two people share a phone.
  for (int i = 0; i < 20; ++i)
    data.push_back({"Person " + std::to_string(i), "+7 916 123-45-" + std::to_string(10 + i), ""});
  // A blank row still counts as a data row but gives no contact, hence 21 rows and 20 contacts
  // below.
  data.push_back({"", "", ""});
  const auto analysis = analyze_spreadsheet(with_header(data), NAME_PHONE_EMAIL);
  EXPECT_EQ(analysis.total_data_rows, 21u);
  EXPECT_EQ(analysis.contacts_found, 20u);
  // The preview stops at eight contacts. The assertion ends the test on a shorter list, before the
  // indexing below could run past its end.
  ASSERT_EQ(analysis.preview.size(), 8u);
  // Preview entry i comes from data row i, whose row number is i + 2; the last entry, 7, is
  // therefore "Person 7" on row 9.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(analysis.preview[i].row_number, i + 2);
  EXPECT_EQ(analysis.preview[7].name, "Person 7");

  // With fewer rows than the preview holds, each is shown. A name with either a phone or an e-mail
  // is enough for a row to raise no warning.
  const auto three = analyze_spreadsheet(
      with_header({{"A", "+7 916 123-45-67", ""}, {"B", "", "b@x.org"}, {"C", "", "c@x.org"}}),
      NAME_PHONE_EMAIL);
  EXPECT_EQ(three.total_data_rows, 3u);
  EXPECT_EQ(three.contacts_found, 3u);
  ASSERT_EQ(three.preview.size(), 3u);
  EXPECT_EQ(three.preview[2].row_number, 4u);
  EXPECT_TRUE(three.warnings.empty());

  // A table with nothing below its header is valid input: it gives zero rows and stays free of
  // warnings.
  const auto header_only = analyze_spreadsheet(with_header({}), NAME_PHONE_EMAIL);
  EXPECT_EQ(header_only.total_data_rows, 0u);
  EXPECT_TRUE(header_only.preview.empty());
  EXPECT_TRUE(header_only.warnings.empty());
}

// Several values of one field are joined with " · ", and an extension follows its own phone as "
// ext. 12". The second phone has an empty extension and so gets no such suffix.
TEST(preview_contact, shows_display_texts) {
  MappedRow row;
  row.row_number = 5;
  row.contact.first_name = "Ivan";
  row.contact.last_name = "Petrov";
  row.contact.phone = "+1 555";
  row.contact.extension = "12";
  row.contact.extra_phones = {{"+1 556", ""}};
  row.contact.email = "i@x.org";
  row.contact.extra_emails = {"j@x.org"};
  row.contact.organization = "Acme";
  // The fields left out of the expected value keep their defaults, so this also checks that unset
  // parts of the contact stay empty in the preview.
  EXPECT_EQ(preview_contact(row), (PreviewContact{5, "Ivan Petrov", "+1 555 ext. 12 · +1 556",
                                                  "i@x.org · j@x.org", "Acme"}));
  // The same row is filled further: the middle name goes between the first and last names, and the
  // texts checked above must not change.
  row.contact.middle_name = "I.";
  row.contact.title = "Boss";
  row.contact.addresses = {"1 Main St", "2 Elm St"};
  row.contact.birthday = "--09-07";
  row.contact.websites = {"a.example", "b.example"};
  EXPECT_EQ(
      preview_contact(row),
      (PreviewContact{5, "Ivan I. Petrov", "+1 555 ext. 12 · +1 556", "i@x.org · j@x.org", "Acme",
                      "Boss", "1 Main St · 2 Elm St", "--09-07", "a.example · b.example"}));
}

// Of the kinds listed, only a mapping without any channel is a danger; a missing name and an empty
// row are mere information.
TEST(analysis_names, json_forms_and_severities) {
  const struct {
    WarningKind kind;
    const char* name;
    const char* severity;
  } rows[] = {
      {WarningKind::NoChannelMapping, "no_channel_mapping", "danger"},
      {WarningKind::NoNameMapping, "no_name_mapping", "warning"},
      {WarningKind::MissingChannel, "missing_channel", "warning"},
      {WarningKind::MissingName, "missing_name", "info"},
      {WarningKind::InvalidEmail, "invalid_email", "warning"},
      {WarningKind::SuspiciousPhone, "suspicious_phone", "warning"},
      {WarningKind::InvalidBirthday, "invalid_birthday", "warning"},
      {WarningKind::EmptyAfterMapping, "empty_after_mapping", "info"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(warning_kind_name(r.kind), r.name);
    EXPECT_EQ(severity_name(warning_severity(r.kind)), r.severity);
  }
  // The reasons for duplicates have text forms of their own, pinned here because they too are
  // compared as exact strings.
  EXPECT_EQ(duplicate_reason_name(DuplicateReason::Phone), "phone");
  EXPECT_EQ(duplicate_reason_name(DuplicateReason::Email), "email");
  EXPECT_EQ(duplicate_reason_name(DuplicateReason::NamePhone), "name_phone");
  EXPECT_EQ(duplicate_reason_name(DuplicateReason::NameEmail), "name_email");
}

}  // namespace
}  // namespace lumaro
