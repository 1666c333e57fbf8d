/*
 * Checks how one cell holding several phones or e-mail addresses is split, first through the
 * splitting functions alone and then through the code that uses them. The later tests follow such
 * cells into mapped contacts, spreadsheet warnings and parsed vCards, where each value must count
 * separately and an extension must stay with its phone.
 */
#include "engine/cell_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/analysis.hpp"
#include "engine/mapping.hpp"
#include "engine/vcf.hpp"

namespace lumaro {
namespace {

using Values = std::vector<std::string>;

// Copies the views into strings of their own. The views point into the cell's text, so the copy
// has to be made while that text is still alive.
Values strings(const std::vector<std::string_view>& views) {
  return Values(views.begin(), views.end());
}

// " ::: " splits whatever stands around it, even "Work". Commas, semicolons, line breaks and
// spaced slashes split only when each part passes as a phone, so "0221 / 123456" stays whole
// because of its short first part. A part that is an extension is no reason to split and remains
// attached to the number before it.
TEST(split_phones, several_numbers_split_and_a_single_one_never) {
  const struct {
    const char* name;
    const char* cell;
    Values want;
  } rows[] = {
      {"google separator",
       "+49 30 1234567 ::: +49 171 7654321",
       {"+49 30 1234567", "+49 171 7654321"}},
      {"google separator splits whatever the parts",
       "Work ::: 555 ::: +1 555 0100",
       {"Work", "555", "+1 555 0100"}},
      {"line break",
       "+7 900 111-22-33\n+7 900 444-55-66",
       {"+7 900 111-22-33", "+7 900 444-55-66"}},
      {"comma", "+7 900 111-22-33, 8 (495) 123-45-67", {"+7 900 111-22-33", "8 (495) 123-45-67"}},
      {"semicolon", "030 1234567;0171 7654321", {"030 1234567", "0171 7654321"}},
      {"slash between spaces", "0221 123456 / 0171 7654321", {"0221 123456", "0171 7654321"}},
      {"dots inside a number", "555.010.9999, 555.010.8888", {"555.010.9999", "555.010.8888"}},
      {"an extension stays with its phone",
       "+7 900 111-22-33, доб. 5",
       {"+7 900 111-22-33, доб. 5"}},
      {"an extension on its own line",
       "+7 900 111-22-33\next 12\n+7 900 444-55-66",
       {"+7 900 111-22-33\next 12", "+7 900 444-55-66"}},
      {"an extension inside the part",
       "+1 555 010 9999 x12, +1 555 010 8888",
       {"+1 555 010 9999 x12", "+1 555 010 8888"}},
      {"a short part keeps the cell whole", "0221 / 123456", {"0221 / 123456"}},
      {"a part with words keeps the cell whole",
       "+7 900 111-22-33, mobile",
       {"+7 900 111-22-33, mobile"}},
      {"a decimal comma in scientific notation", "7,9161234567E+10", {"7,9161234567E+10"}},
      {"an ext= parameter is no second phone", "+1 555 010 9999;ext=5", {"+1 555 010 9999;ext=5"}},
      {"one number", "  +7 999 123-45-67 ", {"+7 999 123-45-67"}},
      {"empty parts are skipped", " ::: +1 555 0100 :::  ::: ", {"+1 555 0100"}},
      {"blank", "   ", {}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(strings(split_phones(r.cell)), r.want);
  }
}

TEST(split_emails, several_addresses_split_and_a_single_one_never) {
  const struct {
    const char* name;
    const char* cell;
    Values want;
  } rows[] = {{"google separator", "a@x.de ::: b@x.de", {"a@x.de", "b@x.de"}},
              {"comma and semicolon", "a@x.de, b@x.de; c@x.de", {"a@x.de", "b@x.de", "c@x.de"}},
              {"line breaks", "a@x.de\nmailto:b@x.de", {"a@x.de", "mailto:b@x.de"}},
              {"slash between spaces", "a@x.de / b@x.de", {"a@x.de", "b@x.de"}},
              {"an invalid part keeps the cell whole",
               "a@x.de, not an address",
               {"a@x.de, not an address"}},
              {"a comma inside one address", "a,b@x.de", {"a,b@x.de"}},
              {"one address", "a@x.de", {"a@x.de"}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(strings(split_emails(r.cell)), r.want);
  }
}

TEST(split_values, a_cell_of_separators_is_cheap_and_capped) {
  // No part between the semicolons is a phone, so the cell comes back unchanged. The temporary
  // string lives until the end of the full expression, long enough for strings to copy the view.
  EXPECT_EQ(strings(split_phones(std::string(5000, ';'))), Values{std::string(5000, ';')});
  // 4998 colons are 1666 separators of three with nothing between them, and empty parts are
  // skipped, so no value is left.
  EXPECT_TRUE(split_emails(std::string(4998, ':')).empty());
  std::string many;
  // A hundred valid addresses go well past the cap; the values kept are the first ones, a0 to a31,
  // which makes 32.
  for (int i = 0; i < 100; ++i) many += "a" + std::to_string(i) + "@x.de ::: ";
  const auto values = split_emails(many);
  // An assertion, since front() and back() below need a list that is not empty.
  ASSERT_EQ(values.size(), MAX_CELL_VALUES);
  EXPECT_EQ(values.front(), "a0@x.de");
  EXPECT_EQ(values.back(), "a31@x.de");
}

// The overload that fills a caller's list replaces its contents. Two phones followed by a cell
// with one must leave one, or values of an earlier cell would leak into the next.
TEST(split_values, a_reused_list_holds_only_the_last_cell) {
  std::vector<std::string_view> list;
  split_phones("+49 30 1234567 ::: +49 171 7654321", list);
  ASSERT_EQ(list.size(), 2U);
  split_phones("+7 900 111-22-33", list);
  EXPECT_EQ(strings(list), Values{"+7 900 111-22-33"});
  split_emails("a@x.de; b@x.de", list);
  EXPECT_EQ(strings(list), (Values{"a@x.de", "b@x.de"}));
  // A blank cell must clear the list as well, not return early and leave the two addresses there.
  split_emails("  ", list);
  EXPECT_TRUE(list.empty());
}

TEST(map_single_row, a_cell_of_several_values_gives_each_in_order) {
  // Two columns map to e-mail, so the contact's addresses come in column order and, within a cell,
  // in the order written.
  const ColumnMapping mapping{{0, ContactField::Phone},
                              {1, ContactField::Extension},
                              {2, ContactField::Email},
                              {3, ContactField::Email}};
  const MappedRow got =
      map_single_row(std::vector<std::string>{"+49 30 1234567 ::: +49 171 7654321", "12",
                                              "a@x.de ::: b@x.de", "c@x.de"},
                     mapping);
  // The column's extension goes with its first phone.
  EXPECT_EQ(got.contact.phones(),
            (std::vector<PhoneEntry>{{"+49 30 1234567", "12"}, {"+49 171 7654321", ""}}));
  EXPECT_EQ(got.contact.emails(), (Values{"a@x.de", "b@x.de", "c@x.de"}));
  // email_text keeps the first e-mail column's cell as it was written, unsplit and without the
  // second column's address.
  EXPECT_EQ(got.email_text, "a@x.de ::: b@x.de");

  // Splitting leaves this cell whole, and the mapping then moves the "5" from the phone's text
  // into its extension.
  const MappedRow single = map_single_row(std::vector<std::string>{"+7 900 111-22-33, доб. 5"},
                                          {{0, ContactField::Phone}});
  EXPECT_EQ(single.contact.phones(), (std::vector<PhoneEntry>{{"+7 900 111-22-33", "5"}}));
}

// Bob's row holds one good and one bad value in each cell. The bad ones are reported, yet no
// missing_channel warning appears because the good ones still reach him.
TEST(analyze_spreadsheet, each_value_of_a_cell_is_checked_on_its_own) {
  const ColumnMapping mapping{
      {0, ContactField::FullName}, {1, ContactField::Email}, {2, ContactField::Phone}};
  const std::vector<Row> rows{{"Name", "Email", "Phone"},
                              {"Ann", "a@x.de ::: b@x.de", "+49 30 1234567 ::: +49 171 7654321"},
                              {"Bob", "c@x.de ::: broken", "+49 30 7654321 ::: 12"}};
  const SpreadsheetAnalysis got = analyze_spreadsheet(rows, mapping);
  // Keeps just the kind and the rows of each warning, which is enough to show that Ann's row 2
  // raises nothing and Bob's row 3 both.
  std::vector<std::pair<WarningKind, std::vector<std::size_t>>> warned;
  for (const Warning& w : got.warnings) warned.emplace_back(w.kind, w.example_rows);
  EXPECT_EQ(warned, (std::vector<std::pair<WarningKind, std::vector<std::size_t>>>{
                        {WarningKind::InvalidEmail, {3}}, {WarningKind::SuspiciousPhone, {3}}}));
}

// In a vCard a comma inside a value is written with a backslash. It has to be unescaped before
// splitting, so that the two addresses separate and the text after the second phone's comma is
// recognised as extension "5".
TEST(parse_vcf, a_property_value_of_several_numbers_or_addresses_gives_each) {
  auto cards = parse_vcf(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL;TYPE=CELL:+49 30 1234567 ::: +49 171 7654321\r\n"
      "TEL:+7 900 111-22-33\\, доб. 5\r\nEMAIL:a@x.de\\, b@x.de\r\nEND:VCARD\r\n");
  // Both assertions must hold before the first card is read: parsing succeeded, and it gave
  // exactly one card.
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->size(), 1u);
  EXPECT_EQ((*cards)[0].phones(),
            (std::vector<PhoneEntry>{
                {"+49 30 1234567", ""}, {"+49 171 7654321", ""}, {"+7 900 111-22-33", "5"}}));
  EXPECT_EQ((*cards)[0].emails(), (Values{"a@x.de", "b@x.de"}));
}

}  // namespace
}  // namespace lumaro
