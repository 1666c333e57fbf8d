#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/excel.hpp"
#include "engine/mapping.hpp"
#include "engine/table.hpp"
#include "engine/tests/contact_generator.hpp"
#include "engine/tests/golden.hpp"

namespace lumaro {
namespace {

using testing::golden;

Contact named(std::string full_name) {
  Contact c;
  c.full_name = std::move(full_name);
  return c;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "|" : "") + texts[i];
  return out;
}

std::string joined(const std::vector<std::string_view>& texts) {
  return joined(std::vector<std::string>(texts.begin(), texts.end()));
}

// One part of a ZIP package, read with libzip independently of the writer.
std::string zip_part(const std::string& bytes, const char* name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    if (source) zip_source_free(source);
    ADD_FAILURE() << "not a ZIP archive";
    return {};
  }
  std::string content;
  zip_stat_t stat;
  if (zip_stat(archive, name, 0, &stat) == 0) {
    content.resize(static_cast<std::size_t>(stat.size));
    zip_file_t* file = zip_fopen(archive, name, 0);
    EXPECT_EQ(zip_fread(file, content.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
  } else {
    ADD_FAILURE() << "no part " << name;
  }
  zip_close(archive);
  return content;
}

// The cells of a workbook we wrote, as stored: the XLSX reader itself, below read_sheet,
// which would take the formula guard away again.
std::vector<std::vector<std::string>> read_back(const std::string& bytes) {
  auto book = workbook::open_xlsx(bytes);
  EXPECT_TRUE(book) << book.error().message();
  if (!book) return {};
  EXPECT_EQ((*book)->sheet_names(), std::vector<std::string>{"Contacts"});
  auto range = (*book)->read_range(0, workbook::RangeLimits{});
  EXPECT_TRUE(range) << range.error().message();
  if (!range) return {};
  std::vector<std::vector<std::string>> grid;
  for (const auto& cells : range->rows) {
    auto& row = grid.emplace_back();
    for (const auto& cell : cells) row.push_back(cell_to_string(cell));
  }
  return grid;
}

// The contact rows a layout gives, padded the way a reader pads a sheet's used range.
std::vector<std::vector<std::string>> expected_grid(std::span<const Contact> contacts,
                                                    const Layout& layout) {
  std::vector<std::vector<std::string>> grid{layout.headers};
  for (const auto& c : contacts) {
    auto cells = layout.cells(c);
    grid.emplace_back(cells.begin(), cells.end());
  }
  return grid;
}

TEST(layout, headers_follow_the_contacts) {
  Contact two_phones = named("A");
  two_phones.phone = "1";
  two_phones.extra_phones = {{"2", ""}, {"3", ""}};
  Contact three_emails = named("B");
  three_emails.email = "b@x.org";
  three_emails.extra_emails = {"c@x.org", "d@x.org", "e@x.org"};
  Contact with_extension = named("C");
  with_extension.phone = "+1 555 0100";
  with_extension.extension = "12";
  Contact extension_without_phone = named("D");
  extension_without_phone.extension = "12";
  Contact extra_extension = named("E");
  extra_extension.phone = "1";
  extra_extension.extra_phones = {{"2", "7"}};
  Contact extra_extension_without_phone = named("F");
  extra_extension_without_phone.phone = "1";
  extra_extension_without_phone.extra_phones = {{"", "7"}};
  Contact one_phone = named("G");
  one_phone.phone = "1";
  one_phone.extra_phones = {{"2", ""}};
  Contact three_phones = named("H");
  three_phones.phone = "1";
  three_phones.extra_phones = {{"2", ""}, {"3", ""}, {"4", ""}};

  const std::string fixed = "First Name|Last Name|Full Name|Phone|Email|Organization|Note";
  const struct {
    const char* name;
    std::vector<Contact> contacts;
    std::string want;
  } rows[] = {
      {"name only", {named("Anna")}, fixed},
      {"no contacts", {}, fixed},
      {"extension somewhere",
       {two_phones, three_emails, with_extension},
       fixed + "|Extension|Phone 2|Extension 2|Phone 3|Extension 3|Email 2|Email 3|Email 4"},
      {"extension without phone", {extension_without_phone}, fixed},
      {"extra phone with extension", {extra_extension}, fixed + "|Extension|Phone 2|Extension 2"},
      {"extra extension without phone", {extra_extension_without_phone}, fixed + "|Phone 2"},
      {"0, 1 and 3 extra phones",
       {named("X"), one_phone, three_phones},
       fixed + "|Phone 2|Phone 3|Phone 4"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto layout = Layout::create(r.contacts);
    ASSERT_TRUE(layout) << layout.error().message();
    EXPECT_EQ(joined(layout->headers), r.want);
  }
}

TEST(layout, cells_are_views_in_header_order) {
  Contact a;
  a.first_name = "Ivan";
  a.last_name = "Petrov";
  a.full_name = "Ivan Petrov";
  a.phone = "+7 912";
  a.extension = "1";
  a.extra_phones = {{"+7 913", ""}, {"+7 914", "4"}};
  a.email = "i@x.org";
  a.extra_emails = {"j@x.org"};
  a.organization = "Org";
  a.note = "line\nnext";
  Contact b = named("Olga");
  b.extra_emails = {"o1@x.org", "o2@x.org"};
  const std::vector<Contact> contacts{a, b};
  auto layout = Layout::create(contacts);
  ASSERT_TRUE(layout);
  EXPECT_EQ(
      joined(layout->headers),
      "First Name|Last Name|Full Name|Phone|Email|Organization|Note|Extension|Phone 2|Extension 2|"
      "Phone 3|Extension 3|Email 2|Email 3");
  EXPECT_EQ(joined(layout->cells(contacts[0])),
            "Ivan|Petrov|Ivan Petrov|+7 912|i@x.org|Org|line\nnext|1|+7 913||+7 914|4|j@x.org|");
  EXPECT_EQ(joined(layout->cells(contacts[1])), "||Olga||||||||||o1@x.org|o2@x.org");
  const auto cells = layout->cells(contacts[0]);
  EXPECT_EQ(cells[0].data(), contacts[0].first_name.data());
  EXPECT_EQ(cells[12].data(), contacts[0].extra_emails[0].data());
}

TEST(layout, later_fields_come_after_the_email_columns_only_when_some_contact_has_them) {
  Contact a = named("Иван Иванович Петров");
  a.middle_name = "Иванович";
  a.addresses = {"ул. Ленина 1, Москва", "Дача"};
  a.websites = {"https://a.example"};
  Contact b = named("Olga");
  b.email = "o@x.org";
  b.extra_emails = {"o2@x.org"};
  b.title = "Engineer";
  b.birthday = "--09-07";
  b.websites = {"w1", "w2", "w3"};
  Contact titled = named("T");
  titled.title = "Boss";
  const std::string fixed = "First Name|Last Name|Full Name|Phone|Email|Organization|Note";
  const struct {
    const char* name;
    std::vector<Contact> contacts;
    std::string headers;
    std::vector<std::string> cells;
  } rows[] = {
      {"both",
       {a, b},
       fixed + "|Email 2|Middle Name|Title|Address|Address 2|Birthday|Website|Website 2|Website 3",
       {"||Иван Иванович Петров||||||Иванович||ул. Ленина 1, Москва|Дача||https://a.example||",
        "||Olga||o@x.org|||o2@x.org||Engineer|||--09-07|w1|w2|w3"}},
      {"a title alone", {named("X"), titled}, fixed + "|Title", {"||X|||||", "||T|||||Boss"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto layout = Layout::create(r.contacts);
    ASSERT_TRUE(layout) << layout.error().message();
    EXPECT_EQ(joined(layout->headers), r.headers);
    for (std::size_t i = 0; i < r.contacts.size(); ++i)
      EXPECT_EQ(joined(layout->cells(r.contacts[i])), r.cells[i]);
  }
}

TEST(contact_writers, later_fields_read_back_with_the_birthday_guarded_only_in_csv) {
  Contact a = named("Anna");
  a.title = "=Boss";
  a.addresses = {"-1 Main St; Springfield"};
  a.birthday = "--09-07";
  a.websites = {"@home", "https://a.example/x?y=1"};
  Contact b = named("Bob");
  b.birthday = "1987-09-07";
  const std::vector<Contact> contacts{a, b};
  auto xlsx = write_contacts_xlsx(contacts);
  ASSERT_TRUE(xlsx) << xlsx.error().message();
  const std::vector<std::vector<std::string>> want{
      {"First Name", "Last Name", "Full Name", "Phone", "Email", "Organization", "Note", "Title",
       "Address", "Birthday", "Website", "Website 2"},
      {"", "", "Anna", "", "", "", "", "'=Boss", "'-1 Main St; Springfield", "--09-07", "'@home",
       "https://a.example/x?y=1"},
      {"", "", "Bob", "", "", "", "", "", "", "1987-09-07", "", ""},
  };
  EXPECT_EQ(read_back(*xlsx), want);
  auto csv = write_contacts_csv(contacts);
  ASSERT_TRUE(csv) << csv.error().message();
  EXPECT_EQ(
      *csv,
      "\xEF\xBB\xBF"
      "First Name;Last Name;Full "
      "Name;Phone;Email;Organization;Note;Title;Address;Birthday;Website;Website 2\r\n"
      ";;Anna;;;;;'=Boss;\"'-1 Main St; Springfield\";'--09-07;'@home;https://a.example/x?y=1\r\n"
      ";;Bob;;;;;;;1987-09-07;;\r\n");
}

TEST(layout, limits_fail_before_anything_is_written) {
  const std::vector<Contact> most(MAX_CONTACTS, named("A"));
  std::vector<Contact> too_many(MAX_CONTACTS + 1, named("A"));
  Contact widest = named("W");  // 7 fixed + 249 e-mail columns = 256
  widest.email = "w@x.org";
  widest.extra_emails.assign(249, "w@x.org");
  Contact too_wide = widest;
  too_wide.extra_emails.push_back("w@x.org");
  Contact many_phones = named("P");
  many_phones.phone = "1";
  many_phones.extra_phones.assign(300, PhoneEntry{"2", ""});
  Contact phones_with_extension = named("Q");  // 8 + 124 × 2 = 256
  phones_with_extension.phone = "1";
  phones_with_extension.extension = "9";
  phones_with_extension.extra_phones.assign(124, PhoneEntry{"2", ""});
  Contact one_pair_more = phones_with_extension;
  one_pair_more.extra_phones.push_back(PhoneEntry{"2", ""});
  too_many.back() = many_phones;  // the contact count is checked first

  const std::string columns = "invalid input: too many contact columns (maximum 256)";
  const struct {
    const char* name;
    std::vector<Contact> contacts;
    std::string want;  // empty: succeeds
    std::size_t width;
  } rows[] = {
      {"10000 contacts", most, "", 7},
      {"10001 contacts", too_many, "too many contacts (maximum 10000)", 0},
      {"256 columns", {widest}, "", 256},
      {"257 columns", {too_wide}, columns, 0},
      {"300 extra phones", {many_phones}, columns, 0},
      {"256 columns with extensions", {phones_with_extension}, "", 256},
      {"258 columns with extensions", {one_pair_more}, columns, 0},
      {"257 columns with an address",
       {[&] {
         Contact c = widest;
         c.addresses = {"x"};
         return c;
       }()},
       columns,
       0},
      {"257 columns with a website",
       {[&] {
         Contact c = widest;
         c.websites = {"x"};
         return c;
       }()},
       columns,
       0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto layout = Layout::create(r.contacts);
    auto csv = write_contacts_csv(r.contacts);
    auto xlsx = write_contacts_xlsx(r.contacts);
    if (r.want.empty()) {
      ASSERT_TRUE(layout && csv && xlsx);
      EXPECT_EQ(layout->headers.size(), r.width);
      continue;
    }
    ASSERT_FALSE(layout);
    ASSERT_FALSE(csv);
    ASSERT_FALSE(xlsx);
    const auto kind = r.want.starts_with("too many contacts") ? ErrorKind::TooManyContacts
                                                              : ErrorKind::InvalidInput;
    EXPECT_EQ(layout.error().kind(), kind);
    EXPECT_EQ(layout.error().message(), r.want);
    EXPECT_EQ(csv.error(), layout.error());
    EXPECT_EQ(xlsx.error(), layout.error());
  }
}

// The first character counts, after apostrophes of the text's own: those are guarded too,
// so that reading back, which takes one apostrophe away, gives the text itself.
TEST(guard_formula_injection, the_first_character_after_leading_apostrophes_counts) {
  const struct {
    const char* text;
    const char* want;
  } rows[] = {{"", ""},
              {"=SUM(A1)", "'=SUM(A1)"},
              {"+7 999", "'+7 999"},
              {"-Anna-", "'-Anna-"},
              {"@home", "'@home"},
              {" =x", " =x"},
              {"\t=x", "\t=x"},
              {"a=b", "a=b"},
              {"'=x", "''=x"},
              {"'x", "'x"},
              {"'", "'"},
              {"Иван", "Иван"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(guard_formula_injection(r.text), r.want);
  }
}

TEST(write_contacts_csv, name_only_contact_gives_exact_bytes) {
  const std::vector<Contact> contacts{named("Anna Smith")};
  auto csv = write_contacts_csv(contacts);
  ASSERT_TRUE(csv);
  EXPECT_EQ(*csv,
            "\xEF\xBB\xBF"
            "First Name;Last Name;Full Name;Phone;Email;Organization;Note\r\n"
            ";;Anna Smith;;;;\r\n");
}

TEST(write_contacts_csv, quotes_and_guards_every_cell) {
  Contact a;
  a.first_name = "-Anna-";
  a.full_name = "-Anna-";
  a.phone = "+7 999 123-45-67";
  a.extra_phones = {{"+7 999 000-00-00", ""}};
  a.email = "a@x.org";
  a.organization = "Smith, Jones and Co";
  a.note = "=SUM(A1); \"quoted\"\nnext line";
  Contact b = named("Bob \"B\" Brown");
  b.note = " =x";
  Contact c = named("Carol;Ann");
  c.note = "cr\rin text";
  const std::vector<Contact> contacts{a, b, c};
  auto csv = write_contacts_csv(contacts);
  ASSERT_TRUE(csv);
  EXPECT_EQ(*csv,
            "\xEF\xBB\xBF"
            "First Name;Last Name;Full Name;Phone;Email;Organization;Note;Phone 2\r\n"
            "'-Anna-;;'-Anna-;'+7 999 123-45-67;a@x.org;Smith, Jones and Co;"
            "\"'=SUM(A1); \"\"quoted\"\"\nnext line\";'+7 999 000-00-00\r\n"
            ";;\"Bob \"\"B\"\" Brown\";;;; =x;\r\n"
            ";;\"Carol;Ann\";;;;\"cr\rin text\";\r\n");
}

TEST(write_contacts_csv, a_separator_quote_or_break_anywhere_in_a_long_note_quotes_it) {
  // The field is read eight bytes at a time: each character at each place of the words and
  // of the tail after them, beside bytes of Cyrillic text that must not be taken for one.
  for (const char special : {';', '"', '\r', '\n'}) {
    for (std::size_t at = 2; at < 19; ++at) {
      std::string note = "ж" + std::string(17, 'a');
      note[at] = special;
      SCOPED_TRACE(::testing::Message() << int{special} << " at " << at);
      Contact c = named("A");
      c.note = note;
      auto csv = write_contacts_csv(std::vector<Contact>{c});
      ASSERT_TRUE(csv);
      std::string quoted = note;
      if (special == '"') quoted.insert(at, 1, '"');
      EXPECT_TRUE(csv->ends_with(";;;;\"" + quoted + "\"\r\n")) << *csv;
    }
  }
  Contact plain = named("A");
  plain.note = "жжжжжжжж plain text of some length";
  auto csv = write_contacts_csv(std::vector<Contact>{plain});
  ASSERT_TRUE(csv);
  EXPECT_TRUE(csv->ends_with(";;;;" + plain.note + "\r\n")) << *csv;
}

// A long list is written in pieces; every contact of this one has the same fields, so each
// record is what the contact gives written alone, and the records come in list order.
TEST(write_contacts_csv, a_long_list_gives_each_record_once_in_order) {
  std::vector<Contact> contacts;
  std::string want;
  for (int i = 0; i < 5000; ++i) {
    Contact c = named(i % 7 == 0 ? "=Name " + std::to_string(i) : "Name;" + std::to_string(i));
    c.phone = "+7 999 " + std::to_string(1000000 + i);
    c.note = i % 3 == 0 ? "said \"" + std::to_string(i) + "\"" : "ж" + std::to_string(i);
    auto alone = write_contacts_csv(std::vector<Contact>{c});
    ASSERT_TRUE(alone);
    const std::size_t header_end = alone->find("\r\n") + 2;
    if (i == 0) want = alone->substr(0, header_end);
    want += alone->substr(header_end);
    contacts.push_back(std::move(c));
  }
  auto csv = write_contacts_csv(contacts);
  ASSERT_TRUE(csv);
  EXPECT_TRUE(*csv == want) << "the records differ from the contacts written one by one";
}

TEST(write_contacts_xlsx, sheet_matches_golden_parts) {
  Contact a;
  a.first_name = "Anna";
  a.full_name = "=Anna";
  a.phone = "+7 999 123-45-67";
  a.extension = "12";
  a.extra_phones = {{"-5 55", ""}};
  a.email = "@anna@x.org";
  a.note = "two\nlines";
  Contact b = named("Bob");
  b.phone = "79991234567";
  const std::vector<Contact> contacts{a, b};
  auto xlsx = write_contacts_xlsx(contacts);
  ASSERT_TRUE(xlsx) << xlsx.error().message();
  EXPECT_EQ(zip_part(*xlsx, "xl/worksheets/sheet1.xml"), golden("export_sheet1.xml"));
  EXPECT_EQ(zip_part(*xlsx, "xl/sharedStrings.xml"), golden("export_shared_strings.xml"));
}

TEST(write_contacts_xlsx, reads_back_with_phones_unguarded_and_others_guarded) {
  Contact a;
  a.first_name = "-Anna-";
  a.full_name = "Anna";
  a.phone = "+7 999 123-45-67";
  a.extra_phones = {{"+7 999 000-00-00", "5"}};
  a.email = "a@x.org";
  a.note = "=SUM(A1)";
  a.organization = "@Org";
  Contact b = named("Олег Иванов");
  b.phone = "0079991234567";
  b.extra_emails = {};
  const std::vector<Contact> contacts{a, b};
  auto xlsx = write_contacts_xlsx(contacts);
  ASSERT_TRUE(xlsx) << xlsx.error().message();
  const std::vector<std::vector<std::string>> want{
      {"First Name", "Last Name", "Full Name", "Phone", "Email", "Organization", "Note",
       "Extension", "Phone 2", "Extension 2"},
      {"'-Anna-", "", "Anna", "+7 999 123-45-67", "a@x.org", "'@Org", "'=SUM(A1)", "",
       "+7 999 000-00-00", "5"},
      {"", "", "Олег Иванов", "0079991234567", "", "", "", "", "", ""},
  };
  EXPECT_EQ(read_back(*xlsx), want);
}

TEST(strip_formula_guard, takes_away_only_the_guards_apostrophe) {
  const struct {
    const char* text;
    const char* want;
  } rows[] = {{"'=SUM(A1)", "=SUM(A1)"},
              {"'+7 999", "+7 999"},
              {"'-x", "-x"},
              {"'@home", "@home"},
              {"''+7", "'+7"},
              {"'Hello", "'Hello"},
              {"'", "'"},
              {"+7 999", "+7 999"},
              {"", ""},
              {" '=x", " '=x"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(strip_formula_guard(r.text), r.want);
  }
  for (const char* value :
       {"=SUM(A1)", "+7 999", "-", "@home", "plain", "'quoted'", "'=1+1", "''@", "'", ""}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(strip_formula_guard(guard_formula_injection(value)), value);
  }
}

// Our CSV guards every cell and our XLSX every cell but the phones; both read back as the
// values themselves, while an apostrophe of the value's own stays.
TEST(contact_writers, our_csv_and_xlsx_read_back_without_the_formula_guard) {
  Contact a = named("-Anna-");
  a.phone = "+7 999 123-45-67";
  a.extra_phones = {{"+7 999 000-00-00", "5"}};
  a.email = "a@x.org";
  a.organization = "@Org";
  a.note = "=SUM(A1)";
  Contact b = named("'Bob'");
  b.note = "'=1+1 of its own";
  const std::vector<Contact> contacts{a, b};
  auto csv = write_contacts_csv(contacts);
  ASSERT_TRUE(csv) << csv.error().message();
  auto xlsx = write_contacts_xlsx(contacts);
  ASSERT_TRUE(xlsx) << xlsx.error().message();
  for (const auto& [path, bytes] : {std::pair{"back.csv", *csv}, std::pair{"back.xlsx", *xlsx}}) {
    SCOPED_TRACE(path);
    auto table = read_table(path, bytes, 0, std::nullopt);
    ASSERT_TRUE(table) << table.error().message();
    const MappingOutcome mapped = apply_mapping(table->rows, table->guessed_mapping);
    ASSERT_EQ(mapped.rows.size(), 2u);
    const Contact& got = mapped.rows[0].contact;
    EXPECT_EQ(got.full_name, "-Anna-");
    EXPECT_EQ(got.phones(),
              (std::vector<PhoneEntry>{{"+7 999 123-45-67", ""}, {"+7 999 000-00-00", "5"}}));
    EXPECT_EQ(got.organization, "@Org");
    EXPECT_EQ(got.note, "=SUM(A1)");
    EXPECT_EQ(mapped.rows[1].contact.full_name, "'Bob'");
    EXPECT_EQ(mapped.rows[1].contact.note, "'=1+1 of its own");
  }
}

TEST(write_contacts_xlsx, many_contacts_read_back_to_the_same_cells) {
  std::vector<Contact> contacts;
  for (int i = 0; i < 300; ++i) {
    Contact c;
    c.first_name = "First" + std::to_string(i);
    c.last_name = "Фамилия" + std::to_string(i);
    c.full_name = c.first_name + " " + c.last_name;
    c.phone = "+7 900 " + std::to_string(1000000 + i);
    if (i % 7 == 0) c.extra_phones = {{"8 800 " + std::to_string(i), i % 2 ? "3" : ""}};
    c.email = "user" + std::to_string(i) + "@example.com";
    if (i % 11 == 0) c.extra_emails = {"alt" + std::to_string(i) + "@example.org"};
    if (i % 5 == 0) c.note = "note " + std::to_string(i);
    contacts.push_back(std::move(c));
  }
  auto layout = Layout::create(contacts);
  ASSERT_TRUE(layout);
  auto xlsx = write_contacts_xlsx(contacts);
  ASSERT_TRUE(xlsx) << xlsx.error().message();
  // Nothing here starts with a guarded character, so the cells are the layout's own.
  EXPECT_EQ(read_back(*xlsx), expected_grid(contacts, *layout));
}

TEST(contact_writers, writers_given_the_list_write_the_same_bytes_and_empty_it) {
  testing::Choices choices(20261225);
  const std::vector<Contact> contacts = testing::generate_contacts(choices, 500);
  Contact too_wide = named("W");
  too_wide.email = "w@x.org";
  too_wide.extra_emails.assign(250, "w@x.org");
  std::vector<Contact> failing = contacts;
  failing.push_back(too_wide);
  for (const bool csv : {true, false}) {
    SCOPED_TRACE(csv ? "CSV" : "XLSX");
    const auto write = [csv](auto&& list) {
      return csv ? write_contacts_csv(std::forward<decltype(list)>(list))
                 : write_contacts_xlsx(std::forward<decltype(list)>(list));
    };
    const auto want = write(contacts);
    ASSERT_TRUE(want) << want.error().message();
    std::vector<Contact> given = contacts;
    const auto got = write(std::move(given));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, *want);
    EXPECT_TRUE(given.empty());

    std::vector<Contact> given_failing = failing;
    const auto refused = write(std::move(given_failing));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), write(failing).error().message());
    EXPECT_TRUE(given_failing.empty());
  }
}

TEST(build_template_xlsx, sample_sheet_is_frozen_fitted_and_maps_its_columns) {
  auto xlsx = build_template_xlsx();
  ASSERT_TRUE(xlsx) << xlsx.error().message();
  const std::vector<std::vector<std::string>> want{
      {"Full Name", "Phone", "Email", "Organization", "Title", "Address", "Birthday", "Website",
       "Note"},
      {"Jane Smith", "+1 555 123-45-67", "jane.smith@example.com", "Company", "Manager",
       "1 Main Street, Springfield", "1990-05-17", "https://www.example.com", "Comment"},
  };
  EXPECT_EQ(read_back(*xlsx), want);
  EXPECT_EQ(zip_part(*xlsx, "xl/worksheets/sheet1.xml"), golden("template_sheet1.xml"));

  auto table = read_table("template.xlsx", *xlsx, 0, std::nullopt);
  ASSERT_TRUE(table) << table.error().message();
  EXPECT_TRUE(table->has_header);
  const ColumnMapping mapping{
      {0, ContactField::FullName},     {1, ContactField::Phone},   {2, ContactField::Email},
      {3, ContactField::Organization}, {4, ContactField::Title},   {5, ContactField::Address},
      {6, ContactField::Birthday},     {7, ContactField::Website}, {8, ContactField::Note}};
  EXPECT_EQ(table->guessed_mapping, mapping);
}

}  // namespace
}  // namespace lumaro
