/*
 * Feeds small contact tables to find_duplicates, exact_repeats and filter_duplicate_rows and
 * compares whole results. For most tables of find_duplicates, with_header puts a header on top and
 * render flattens the report into one string, so groups, their order and the counters are checked
 * together. Row numbers in a report count from 1 with the header as row 1, so the first data row
 * is 2, whereas exact_repeats gives positions counted from 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/analysis.hpp"
#include "engine/duplicates.hpp"

namespace lumaro {
namespace {

// Column 3 is left unmapped; rows with just an "x" there hold text but map to no contact.
const ColumnMapping NAME_PHONE_EMAIL{
    {0, ContactField::FullName}, {1, ContactField::Phone}, {2, ContactField::Email}};

std::vector<Row> with_header(std::vector<Row> data) {
  data.insert(data.begin(), Row{"Name", "Phone", "Email"});
  return data;
}

// "reason 'value' [rows]" per group, then the counters.
std::string render(const DuplicateReport& report) {
  std::string out;
  for (const auto& g : report.groups) {
    out += std::string(duplicate_reason_name(g.reason)) + " '" + g.value + "' [";
    // The comma goes before each number but the first, giving [2,3,4].
    for (std::size_t i = 0; i < g.rows.size(); ++i)
      out += (i ? "," : "") + std::to_string(g.rows[i]);
    out += "]; ";
  }
  // The counters cover the whole report, so total_groups can exceed the number of groups printed
  // before it.
  out += "limited=" + std::string(report.limited ? "true" : "false") +
         " groups=" + std::to_string(report.total_groups) +
         " rows=" + std::to_string(report.total_duplicate_rows) +
         " exact=" + std::to_string(report.exact_repeats);
  return out;
}

TEST(find_duplicates, groups_follow_the_rules) {
  // Two phone columns let one row hold the same number twice. Such a row makes no group by itself
  // and enters a shared group once.
  const ColumnMapping two_phones{
      {0, ContactField::FullName}, {1, ContactField::Phone}, {2, ContactField::Phone}};
  const struct {
    const char* name;
    std::vector<Row> data;
    ColumnMapping mapping;
    // A group shows the value as its first row spells it. In the row "name narrows a phone group",
    // 89161234567 equals +7 916 123-45-67 and ann equals Ann, so rows 2 and 3 form a name_phone
    // group inside the phone group of 2, 3 and 4. When the name picks out the same rows as the
    // phone, the phone group alone is listed. The rows counter takes each row once: groups [2,5],
    // [2,4] and [3,4] give 4, not 6.
    const char* want;
  } rows[] = {
      {"same number written two ways",
       {{"Ann", "8 (916) 123-45-67", ""}, {"Bob", "+7 916 123 45 67", ""}},
       NAME_PHONE_EMAIL,
       "phone '8 (916) 123-45-67' [2,3]; limited=false groups=1 rows=2 exact=0"},
      {"fewer than six digits",
       {{"Ann", "12345", ""}, {"Bob", "12345", ""}},
       NAME_PHONE_EMAIL,
       "limited=false groups=0 rows=0 exact=0"},
      {"address in capitals",
       {{"Ann", "", "anna@x.org"}, {"Bob", "", "ANNA@X.ORG"}},
       NAME_PHONE_EMAIL,
       "email 'anna@x.org' [2,3]; limited=false groups=1 rows=2 exact=0"},
      {"same phone and same name",
       {{"Ann Lee", "+7 916 123-45-67", ""}, {"ann  LEE", "+7 916 123-45-67", ""}},
       NAME_PHONE_EMAIL,
       "phone '+7 916 123-45-67' [2,3]; limited=false groups=1 rows=2 exact=0"},
      {"name narrows a phone group",
       {{"Ann", "+7 916 123-45-67", ""},
        {"ann", "89161234567", ""},
        {"Bob", "+7 916 123-45-67", ""}},
       NAME_PHONE_EMAIL,
       "phone '+7 916 123-45-67' [2,3,4]; name_phone 'Ann / +7 916 123-45-67' [2,3]; "
       "limited=false groups=2 rows=3 exact=0"},
      {"name narrows an e-mail group",
       {{"Ann", "", "a@x.org"},
        {"Bob", "", "b@x.org"},
        {"Ann", "", "A@x.org"},
        {"Cid", "", "a@x.org"}},
       NAME_PHONE_EMAIL,
       "email 'a@x.org' [2,4,5]; name_email 'Ann / a@x.org' [2,4]; limited=false groups=2 rows=3 "
       "exact=0"},
      {"phone and e-mail shared",
       {{"Ann", "+7 916 123-45-67", "a@x.org"}, {"Bob", "+7 916 123-45-67", "a@x.org"}},
       NAME_PHONE_EMAIL,
       "phone '+7 916 123-45-67' [2,3]; limited=false groups=1 rows=2 exact=0"},
      {"one row with the number twice",
       {{"Ann", "+7 916 123-45-67", "8 916 123-45-67"}},
       two_phones,
       "limited=false groups=0 rows=0 exact=0"},
      {"a row joins a group once",
       {{"Ann", "+7 916 123-45-67", "8 916 123-45-67"}, {"Bob", "+7 916 123-45-67", ""}},
       two_phones,
       "phone '+7 916 123-45-67' [2,3]; limited=false groups=1 rows=2 exact=0"},
      {"groups in order of first occurrence",
       {{"Ann", "+7 916 000-00-01", "z@x.org"},
        {"Bob", "+7 916 000-00-02", "y@x.org"},
        {"Cid", "+7 916 000-00-02", "z@x.org"},
        {"Dan", "+7 916 000-00-01", ""}},
       NAME_PHONE_EMAIL,
       "phone '+7 916 000-00-01' [2,5]; email 'z@x.org' [2,4]; phone '+7 916 000-00-02' [3,4]; "
       "limited=false groups=3 rows=4 exact=0"},
      {"three identical rows",
       {{"Ann", "+7 916 123-45-67", ""},
        {"Ann", "+7 916 123-45-67", ""},
        {"Ann", "+7 916 123-45-67", ""}},
       NAME_PHONE_EMAIL,
       "phone '+7 916 123-45-67' [2,3,4]; limited=false groups=1 rows=3 exact=2"},
      {"identical rows that map to nothing",
       {{"", "", "", "x"}, {"", "", "", "x"}},
       NAME_PHONE_EMAIL,
       "limited=false groups=0 rows=0 exact=0"},
      {"rows dropped as empty keep their numbers",
       {{"", "", ""}, {"Ann", "+7 916 123-45-67", ""}, {"Bob", "+7 916 123-45-67", ""}},
       NAME_PHONE_EMAIL,
       "phone '+7 916 123-45-67' [3,4]; limited=false groups=1 rows=2 exact=0"},
      {"no data rows", {}, NAME_PHONE_EMAIL, "limited=false groups=0 rows=0 exact=0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto table = with_header(r.data);
    EXPECT_EQ(render(find_duplicates(table, r.mapping)), r.want);
    // Passing contacts already made by apply_mapping must give the same report, including the row
    // numbers when an empty row was dropped before them.
    EXPECT_EQ(render(find_duplicates(table, r.mapping, apply_mapping(table, r.mapping))), r.want);
  }
}

TEST(find_duplicates, twenty_groups_are_listed_and_all_are_counted) {
  std::vector<Row> data;
  for (int pair = 0; pair < 25; ++pair) {
    // Starting at 10 keeps the ending at two digits for all 25 pairs, 10 to 34.
    const std::string phone = "+7 916 000-00-" + std::to_string(10 + pair);
    data.push_back({"A" + std::to_string(pair), phone, ""});
    data.push_back({"B" + std::to_string(pair), phone, ""});
  }
  const auto report = find_duplicates(with_header(data), NAME_PHONE_EMAIL);
  // An assertion that stops the test, because groups.back() below needs a group to exist.
  ASSERT_EQ(report.groups.size(), 20u);
  EXPECT_TRUE(report.limited);
  EXPECT_EQ(report.total_groups, 25u);
  EXPECT_EQ(report.total_duplicate_rows, 50u);
  // The last listed group is pair 19: its phone ends in 10 + 19 = 29, and its rows are 2 + 2 * 19
  // = 40 and 41.
  EXPECT_EQ(report.groups.back().value, "+7 916 000-00-29");
  EXPECT_EQ(report.groups.back().rows, (std::vector<std::size_t>{40, 41}));
}

// Rows with many phones hold far more keys than the usual four per row.
TEST(find_duplicates, rows_with_many_phones) {
  ColumnMapping mapping{{0, ContactField::FullName}};
  for (std::size_t col = 1; col <= 40; ++col) mapping[col] = ContactField::Phone;
  std::vector<Row> rows{Row(41, "Header")};
  for (int r = 0; r < 3; ++r) {
    Row row{"Person " + std::to_string(r)};
    // Numbers of different rows cannot meet, since each row starts 100 above the one before and
    // uses 40: 1000000 to 1000039, then 1000100 to 1000139, then 1000200 to 1000239.
    for (int p = 0; p < 40; ++p) row.push_back("+7 916 " + std::to_string(1000000 + r * 100 + p));
    rows.push_back(row);
  }
  // Index 3 is row number 4. Cell 40 of row 2 was made with p = 39, so the shared number is +7 916
  // 1000039.
  rows[3].set(40, rows[1][40]);  // row 4 shares its last phone with row 2
  rows[3].set(0, rows[1][0]);    // and its name
  const auto report = find_duplicates(rows, mapping);
  EXPECT_EQ(render(report), "phone '+7 916 1000039' [2,4]; limited=false groups=1 rows=2 exact=0");
}

TEST(find_duplicates, groups_carry_preview_contacts) {
  const auto report = find_duplicates(
      with_header({{"Ann", "+7 916 123-45-67", "a@x.org"}, {"Bob", "8 916 123-45-67", ""}}),
      NAME_PHONE_EMAIL);
  ASSERT_EQ(report.groups.size(), 1u);
  // The first member is the row number of the report; name, phone and e-mail keep the spelling of
  // their cells, even though the two phones differ in form.
  const std::vector<PreviewContact> want{{2, "Ann", "+7 916 123-45-67", "a@x.org", ""},
                                         {3, "Bob", "8 916 123-45-67", "", ""}};
  EXPECT_EQ(report.groups[0].contacts, want);
}

TEST(exact_repeats, positions_of_later_copies_that_map_to_a_contact) {
  const Row header{"Name", "Phone", "Email"};
  const struct {
    const char* name;
    std::vector<Row> rows;
    // In "three copies" the header is position 0 and the first Ann 1, so the later copies are 3
    // and 4. The header is not compared with the data: of three equal lines, position 1 counts as
    // a first copy and just 2 is a repeat.
    std::vector<std::size_t> want;
  } rows[] = {
      {"three copies", {header, {"Ann", "1"}, {"Bob"}, {"Ann", "1"}, {"Ann", "1"}}, {3, 4}},
      {"copies of the header", {header, header, header}, {2}},
      {"copies mapping to nothing", {header, {"", "", "", "x"}, {"", "", "", "x"}}, {}},
      {"different length is different", {header, {"Ann"}, {"Ann", ""}}, {}},
      {"case and spaces matter", {header, {"Ann"}, {"ann"}, {"Ann "}}, {}},
      {"no rows", {}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(exact_repeats(r.rows, NAME_PHONE_EMAIL), r.want);
  }
}

TEST(filter_duplicate_rows, keeps_header_and_first_copies_in_order) {
  // Ann at position 3 and Bob at 6 are dropped. The second "x" row stays although it equals the
  // first, because neither maps to a contact.
  const std::vector<Row> rows{{"Name"},          {"Ann"},           {"Bob"}, {"Ann"},
                              {"", "", "", "x"}, {"", "", "", "x"}, {"Bob"}, {"Cid"}};
  const std::vector<Row> want{{"Name"},          {"Ann"},           {"Bob"},
                              {"", "", "", "x"}, {"", "", "", "x"}, {"Cid"}};
  EXPECT_EQ(filter_duplicate_rows(rows, NAME_PHONE_EMAIL), want);
}

}  // namespace
}  // namespace lumaro
