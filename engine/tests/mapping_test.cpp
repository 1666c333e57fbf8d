#include "engine/mapping.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumaro {
namespace {

using F = ContactField;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(field_name, round_trips_the_eight_json_forms_and_nothing_else) {
  const struct { F field; const char* name; } rows[] = {
      {F::FirstName, "first_name"}, {F::LastName, "last_name"}, {F::FullName, "full_name"},
      {F::Phone, "phone"},          {F::Extension, "extension"}, {F::Email, "email"},
      {F::Organization, "organization"}, {F::Note, "note"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(field_name(r.field), r.name);
    EXPECT_EQ(parse_field(r.name), r.field);
  }
  for (const char* bad : {"", "Phone", " phone", "phone ", "fullname", "full-name", "e-mail", "organisation"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_field(bad), std::nullopt);
  }
}

TEST(guess_field, header_words_of_the_four_languages) {
  const struct { const char* header; std::optional<F> want; } rows[] = {
      // Russian
      {"Имя", F::FirstName}, {"Фамилия", F::LastName}, {"ФИО", F::FullName}, {"Полное имя", F::FullName},
      {"Имя и фамилия", F::FullName}, {"Телефон", F::Phone}, {"Мобильный номер", F::Phone},
      {"ТЕЛЕФОН", F::Phone}, {"Электронная почта", F::Email}, {"Организация", F::Organization},
      {"Компания", F::Organization}, {"Заметки", F::Note}, {"Комментарий", F::Note},
      {"Доб", F::Extension}, {"Добавочный", F::Extension},
      // English
      {"First Name", F::FirstName}, {"Given Name", F::FirstName}, {"Last Name", F::LastName},
      {"Surname", F::LastName}, {"Family Name", F::LastName}, {"Full Name", F::FullName}, {"Name", F::FullName},
      {"Display Name", F::FullName}, {"Mobile Phone", F::Phone}, {"Mobile", F::Phone},
      {"Email Address", F::Email}, {"Primary Email", F::Email}, {"E-mail 2 - Value", F::Email},
      {"Company", F::Organization}, {"Organization", F::Organization}, {"Organisation", F::Organization},
      {"Notes", F::Note}, {"Ext.", F::Extension}, {"EXT", F::Extension}, {"Extension", F::Extension},
      // German
      {"Vorname", F::FirstName}, {"Nachname", F::LastName}, {"Vollständiger Name", F::FullName},
      {"Telefon", F::Phone}, {"Handy", F::Phone}, {"E-Mail-Adresse", F::Email}, {"Firma", F::Organization},
      {"Notiz", F::Note}, {"Kommentar", F::Note}, {"Durchwahl", F::Extension},
      // Spanish
      {"Nombre", F::FirstName}, {"Nombres", F::FirstName}, {"Apellido", F::LastName},
      {"Apellidos", F::LastName}, {"Nombre completo", F::FullName}, {"Teléfono", F::Phone},
      {"TELÉFONO MÓVIL", F::Phone}, {"Telefono casa", F::Phone}, {"Correo", F::Email},
      {"Empresa", F::Organization}, {"Anexo", F::Extension}, {"Notas", F::Note},
      // nothing known
      {"", std::nullopt}, {"   ", std::nullopt}, {"Birthday", std::nullopt}, {"Next", std::nullopt},
      {"Dirección", std::nullopt}, {"Адрес", std::nullopt}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.header);
    EXPECT_EQ(guess_field(r.header), r.want);
  }
}

TEST(guess_field, rule_order_resolves_overlapping_words) {
  const struct { const char* header; std::optional<F> want; } rows[] = {
      {"  E-Mail  ", F::Email}, {"\u00A0Доб.\u3000", F::Extension},
      // type and label columns beside a value column carry nothing, whatever they name
      {"Phone 1 - Type", std::nullopt}, {"E-mail 1 - Label", std::nullopt}, {"Teléfono - Tipo", std::nullopt},
      {"Телефон - Тип", std::nullopt}, {"Почта - Метка", std::nullopt}, {"Телефон - Ярлык", std::nullopt},
      {"Phone 1 - Value", F::Phone}, {"Mobile 1 - Value", F::Phone}, {"Email 1 - Value", F::Email},
      // "name" inside a longer header still means a name, unless it names another part or form
      // of it (middle name, prefix, nickname, "file as")
      {"Nickname", std::nullopt}, {"Additional Name", std::nullopt}, {"Name Prefix", std::nullopt},
      {"File As Name", std::nullopt},
      // organisation whole-header matches come before the "name" test
      {"Company Name", F::Organization}, {"Organization Name", F::Organization},
      {"Organisation Name", F::Organization}, {"Organization 1 - Name", F::Organization},
      {"Organisation 1 - Name", F::FullName},
      {"Nachname", F::LastName}, {"Фамилия Имя Отчество", F::FirstName},
      {"Correo electrónico", F::Email}, {"telefono/email", F::Phone},
      // the extension words come before the phone words
      {"Доб.", F::Extension}, {"ext", F::Extension}, {"Добавочный номер", F::Extension},
      {"Phone Extension", F::Extension},
      // e-mail before phone, phone before names, names before organisation and note
      {"Email phone", F::Email}, {"Company phone", F::Phone}, {"Phone name", F::Phone},
      {"Company contact name", F::FullName}, {"Note name", F::FullName}, {"Company notes", F::Organization}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.header);
    EXPECT_EQ(guess_field(r.header), r.want);
  }
}

TEST(guess_from_values, emails_and_phones_with_one_name_column) {
  const struct {
    const char* name;
    std::vector<std::string> row;
    ColumnMapping want;
  } rows[] = {
      {"name email phone", {"Jane", "jane@example.com", "+1 (555) 010-9999"},
       {{0, F::FullName}, {1, F::Email}, {2, F::Phone}}},
      {"russian phone", {"Иван Петров", "+7 999 123-45-67"}, {{0, F::FullName}, {1, F::Phone}}},
      {"no-break space in a phone", {"Ωμέγα", "8\u00A0912\u00A0345 67 89"}, {{0, F::FullName}, {1, F::Phone}}},
      {"only the first lettered cell is the name", {"", "Ivan", "Petrov", "89123456789"},
       {{1, F::FullName}, {3, F::Phone}}},
      {"every e-mail and phone column", {"a@b.co", "Anna", "c@d.org", "123456"},
       {{0, F::Email}, {1, F::FullName}, {2, F::Email}, {3, F::Phone}}},
      {"letters make a phone a name candidate", {"555-1234 ext 5", "a@b.co"}, {{0, F::FullName}, {1, F::Email}}},
      {"five digits are no phone", {"12345"}, {}},
      {"names alone guess nothing", {"Jane", "Doe"}, {}},
      {"header words guess nothing", {"Name", "Phone", "Email"}, {}},
      {"an address without a dotted domain is a name", {"a@b", "Jane"}, {}},
      {"digits without letters are no name", {"123", "x@y.ru"}, {{1, F::Email}}},
      {"a slash is not phone-like", {"12/34/5678", "x@y.ru"}, {{1, F::Email}}},
      {"empty row", {}, {}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(guess_from_values(r.row), r.want);
  }
}

TEST(map_single_row, leftmost_non_blank_cell_gives_each_single_value) {
  const ColumnMapping mapping{{0, F::FullName}, {1, F::FullName}, {2, F::Organization}, {3, F::Note}};
  const struct { const char* name; std::vector<std::string> row; const char* full; const char* org; } rows[] = {
      {"first column blank", {" \t", "Anna Smith", "Acme"}, "Anna Smith", "Acme"},
      {"first column wins", {"Bob", "Anna"}, "Bob", ""},
      {"short row", {"", "Eve"}, "Eve", ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const MappedRow got = map_single_row(r.row, mapping);
    EXPECT_EQ(got.contact.full_name, r.full);
    EXPECT_EQ(got.contact.organization, r.org);
    EXPECT_EQ(got.row_number, 0u);
  }
  const MappedRow split = map_single_row(std::vector<std::string>{"Anna Smith", "", "", "line 1\r\nline 2"}, mapping);
  EXPECT_EQ(split.contact.first_name, "Anna");
  EXPECT_EQ(split.contact.last_name, "Smith");
  EXPECT_EQ(split.contact.note, "line 1\nline 2");
  // A row whose full name is its organisation is a company's, with no given or family name.
  const MappedRow company = map_single_row(std::vector<std::string>{"Acme Trading", "", "Acme Trading"}, mapping);
  EXPECT_EQ(company.contact.full_name, "Acme Trading");
  EXPECT_EQ(company.contact.first_name, "");
  EXPECT_EQ(company.contact.last_name, "");
}

TEST(map_single_row, kth_phone_column_takes_kth_extension_column) {
  // Phones in columns 1 and 4, extensions in columns 6 and 2: pairing follows order, not place.
  const ColumnMapping mapping{{1, F::Phone}, {2, F::Extension}, {4, F::Phone}, {6, F::Extension}};
  const std::vector<std::string> row{"x", "+1 555 0100", "12", "", "+1 555 0200", "", "ext 34"};
  const Contact got = map_single_row(row, mapping).contact;
  EXPECT_EQ(got.phone, "+1 555 0100");
  EXPECT_EQ(got.extension, "12");
  EXPECT_EQ(got.extra_phones, (std::vector<PhoneEntry>{{"+1 555 0200", "34"}}));

  const ColumnMapping swapped{{1, F::Phone}, {2, F::Extension}, {4, F::Phone}, {0, F::Extension}};
  const std::vector<std::string> row2{"7", "+1 555 0100", "12", "", "+1 555 0200"};
  const Contact got2 = map_single_row(row2, swapped).contact;
  EXPECT_EQ(got2.extension, "7");
  EXPECT_EQ(got2.extra_phones, (std::vector<PhoneEntry>{{"+1 555 0200", "12"}}));
}

TEST(map_single_row, an_empty_phone_cell_still_takes_its_extension) {
  // The blank first phone consumes extension "1", so the second phone is paired with "2".
  const ColumnMapping mapping{{0, F::Phone}, {1, F::Phone}, {2, F::Phone}, {3, F::Extension}, {4, F::Extension}};
  const MappedRow got = map_single_row(std::vector<std::string>{"", "+1 555", "+1 556", "1", "2"}, mapping);
  EXPECT_EQ(got.contact.phone, "+1 555");
  EXPECT_EQ(got.contact.extension, "2");
  EXPECT_EQ(got.contact.extra_phones, (std::vector<PhoneEntry>{{"+1 556", ""}}));
  EXPECT_EQ(got.phone_text, "+1 555");
}

TEST(map_single_row, raw_texts_survive_rejected_values) {
  const ColumnMapping mapping{{0, F::Phone}, {1, F::Email}, {2, F::Email}, {3, F::Email}};
  const struct {
    const char* name;
    std::vector<std::string> row;
    const char* phone_text; const char* email_text; const char* phone; const char* email;
    std::vector<std::string> extra_emails;
  } rows[] = {
      {"scientific phone, invalid address", {"7.9123456789E+10", "not-an-address"},
       "7.9123456789E+10", "not-an-address", "", "", {}},
      {"first blank address skipped for the text", {"  +7 912 345-67-89 ", "", "MAILTO:Ann@Example.com", "b@c.de"},
       "+7 912 345-67-89", "MAILTO:Ann@Example.com", "+7 912 345-67-89", "Ann@Example.com", {"b@c.de"}},
      {"invalid first address, valid second", {"", "a@@b.c", "x@y.ru"}, "", "a@@b.c", "", "x@y.ru", {}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const MappedRow got = map_single_row(r.row, mapping);
    EXPECT_EQ(got.phone_text, r.phone_text);
    EXPECT_EQ(got.email_text, r.email_text);
    EXPECT_EQ(got.contact.phone, r.phone);
    EXPECT_EQ(got.contact.email, r.email);
    EXPECT_EQ(got.contact.extra_emails, r.extra_emails);
  }
}

TEST(map_single_row, texts_are_capped_in_characters) {
  const ColumnMapping mapping{{0, F::FirstName}, {1, F::LastName}, {2, F::FullName},
                              {3, F::Organization}, {4, F::Note}, {5, F::Phone}, {6, F::Email}};
  const std::vector<std::string> row{repeat("Ж", 300), repeat("b", 256), repeat("ß", 300), repeat("я", 400),
                                     repeat("ю", 6000), repeat("1", 6000), repeat("e", 5001)};
  const MappedRow got = map_single_row(row, mapping);
  EXPECT_EQ(got.contact.first_name, repeat("Ж", 255));
  EXPECT_EQ(got.contact.last_name, repeat("b", 255));
  EXPECT_EQ(got.contact.full_name, repeat("ß", 255));
  EXPECT_EQ(got.contact.organization, repeat("я", 255));
  EXPECT_EQ(got.contact.note, repeat("ю", 5000));
  EXPECT_EQ(got.phone_text, repeat("1", 5000));
  EXPECT_EQ(got.email_text, repeat("e", 5000));
}

TEST(apply_mapping, skips_the_header_counts_empty_rows_and_numbers_from_two) {
  const ColumnMapping mapping{{0, F::FullName}, {1, F::Phone}, {2, F::Extension}, {3, F::Organization}, {4, F::Note}};
  const std::vector<Row> rows{
      {"Name", "Phone", "Ext", "Company", "Note"},
      {"", "", "", "", "only a note"},     // row 2: empty
      {"", "", "", "Acme"},                // row 3: an organisation alone is a contact
      {"", "n/a", "12"},                   // row 4: a rejected phone and an extension are empty
      {"Ann", "+1 555 0100", "7"},         // row 5
      {}};                                 // row 6: empty
  const MappingOutcome got = apply_mapping(rows, mapping);
  EXPECT_EQ(got.total_rows, 5u);
  EXPECT_EQ(got.empty_rows, 3u);
  ASSERT_EQ(got.rows.size(), 2u);
  EXPECT_EQ(got.rows[0].row_number, 3u);
  EXPECT_EQ(got.rows[0].contact.organization, "Acme");
  EXPECT_EQ(got.rows[1].row_number, 5u);
  EXPECT_EQ(got.rows[1].contact.full_name, "Ann");
  EXPECT_EQ(got.rows[1].contact.first_name, "Ann");
  EXPECT_EQ(got.rows[1].contact.extension, "7");
}

TEST(apply_mapping, degenerate_tables) {
  const ColumnMapping mapping{{0, F::FullName}};
  const struct { const char* name; std::vector<Row> rows; ColumnMapping mapping; std::size_t total, empty; } rows[] = {
      {"no rows", {}, mapping, 0, 0},
      {"header only", {{"Name"}}, mapping, 0, 0},
      {"empty mapping", {{"Name"}, {"Ann"}, {"Bob"}}, {}, 2, 2},
      {"mapping beyond every row", {{"Name"}, {"Ann"}}, {{9, F::FullName}}, 1, 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const MappingOutcome got = apply_mapping(r.rows, r.mapping);
    EXPECT_EQ(got.total_rows, r.total);
    EXPECT_EQ(got.empty_rows, r.empty);
    EXPECT_TRUE(got.rows.empty());
  }
}

}  // namespace
}  // namespace lumaro
