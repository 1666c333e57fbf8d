/*
 * Pins down how the columns of a contact table become contacts, from guessing what each column
 * holds to the finished rows. A ColumnMapping ties zero-based column indexes to ContactField
 * values: guess_field reads a single header, guess_header_row a whole header row, and
 * guess_from_values a data row. map_single_row then applies a mapping to one row on its own, while
 * apply_mapping, map_each_row and map_row_range walk a table whose row 0 is the header. That
 * header matters again during mapping, because it decides how address columns are grouped and how
 * dates are read. The tests share no state; most loop over a table of cases and use SCOPED_TRACE
 * so a failure names its case.
 */
#include "engine/mapping.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace lumaro {
namespace {

using F = ContactField;

// The count is in copies of piece, not bytes. repeat("Ж", 300) is 300 characters but 600 bytes in
// UTF-8, which lets the length tests tell a limit in characters from a limit in bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(field_name, round_trips_the_json_forms_and_nothing_else) {
  // Keep these rows in enumeration order, because the loop further down expects each row's value
  // plus one to be the value of the next row. A field inserted in the middle of the enumeration
  // breaks that chain until it gets a row here; one appended after the last row has to be added by
  // hand, as the loop cannot notice it.
  const struct {
    F field;
    const char* name;
  } rows[] = {{F::FirstName, "first_name"},
              {F::MiddleName, "middle_name"},
              {F::LastName, "last_name"},
              {F::FullName, "full_name"},
              {F::Phone, "phone"},
              {F::Extension, "extension"},
              {F::Email, "email"},
              {F::Organization, "organization"},
              {F::Title, "title"},
              {F::Address, "address"},
              {F::Birthday, "birthday"},
              {F::Website, "website"},
              {F::Note, "note"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Both directions are checked from the same row, so renaming a field in only one of the two
    // functions fails here.
    EXPECT_EQ(field_name(r.field), r.name);
    EXPECT_EQ(parse_field(r.name), r.field);
  }
  // The interface offers the fields in the order of the enumeration.
  for (std::size_t i = 0; i + 1 < std::size(rows); ++i)
    EXPECT_EQ(static_cast<std::size_t>(rows[i].field) + 1,
              static_cast<std::size_t>(rows[i + 1].field));
  // Parsing is exact: no case folding, no trimming, no alternative punctuation. Header spellings
  // such as "organisation", which guess_field accepts, are refused here, so the two functions
  // cannot stand in for each other.
  for (const char* bad : {"", "Phone", " phone", "phone ", "fullname", "full-name", "e-mail",
                          "organisation", "middle", "job_title", "addresses", "url"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_field(bad), std::nullopt);
  }
}

// Matching ignores case beyond ASCII ("ТЕЛЕФОН", "TELÉFONO MÓVIL") and accepts the Spanish phone
// word with or without its accent. Languages differ on the bare word for a name: "Name" is a full
// name, while "Nombre" is a given name. "Next" ends in "ext" yet gives nothing, so the extension
// word must not be matched as a plain substring.
TEST(guess_field, header_words_of_the_four_languages) {
  const struct {
    const char* header;
    std::optional<F> want;
  } rows[] = {// Russian
              {"Имя", F::FirstName},
              {"Фамилия", F::LastName},
              {"ФИО", F::FullName},
              {"Полное имя", F::FullName},
              {"Имя и фамилия", F::FullName},
              {"Телефон", F::Phone},
              {"Мобильный номер", F::Phone},
              {"ТЕЛЕФОН", F::Phone},
              {"Электронная почта", F::Email},
              {"Организация", F::Organization},
              {"Компания", F::Organization},
              {"Заметки", F::Note},
              {"Комментарий", F::Note},
              {"Доб", F::Extension},
              {"Добавочный", F::Extension},
              // English
              {"First Name", F::FirstName},
              {"Given Name", F::FirstName},
              {"Last Name", F::LastName},
              {"Surname", F::LastName},
              {"Family Name", F::LastName},
              {"Full Name", F::FullName},
              {"Name", F::FullName},
              {"Display Name", F::FullName},
              {"Mobile Phone", F::Phone},
              {"Mobile", F::Phone},
              {"Email Address", F::Email},
              {"Primary Email", F::Email},
              {"E-mail 2 - Value", F::Email},
              {"Company", F::Organization},
              {"Organization", F::Organization},
              {"Organisation", F::Organization},
              {"Notes", F::Note},
              {"Ext.", F::Extension},
              {"EXT", F::Extension},
              {"Extension", F::Extension},
              // German
              {"Vorname", F::FirstName},
              {"Nachname", F::LastName},
              {"Vollständiger Name", F::FullName},
              {"Telefon", F::Phone},
              {"Handy", F::Phone},
              {"E-Mail-Adresse", F::Email},
              {"Firma", F::Organization},
              {"Notiz", F::Note},
              {"Kommentar", F::Note},
              {"Durchwahl", F::Extension},
              // Spanish
              {"Nombre", F::FirstName},
              {"Nombres", F::FirstName},
              {"Apellido", F::LastName},
              {"Apellidos", F::LastName},
              {"Nombre completo", F::FullName},
              {"Teléfono", F::Phone},
              {"TELÉFONO MÓVIL", F::Phone},
              {"Telefono casa", F::Phone},
              {"Correo", F::Email},
              {"Empresa", F::Organization},
              {"Anexo", F::Extension},
              {"Notas", F::Note},
              // nothing known
              {"", std::nullopt},
              {"   ", std::nullopt},
              {"Next", std::nullopt}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.header);
    // An expected nullopt means that the header gives no field at all, which differs from falling
    // back to a default such as Note.
    EXPECT_EQ(guess_field(r.header), r.want);
  }
}

// Many headers hold words of several fields, so changing the order of the rules changes results.
// "Company Name" is matched as a whole and gives Organization, but "Company contact name" is not,
// so its "name" wins and gives FullName. The two spellings part ways in the same manner:
// "Organization 1 - Name" is a whole-header match, "Organisation 1 - Name" is not. An e-mail word
// does not win wherever it stands: "Email phone" gives Email, "telefono/email" gives Phone.
TEST(guess_field, rule_order_resolves_overlapping_words) {
  const struct {
    const char* header;
    // Padding is stripped before matching, including Unicode spaces: the no-break space and the
    // ideographic space around "Доб." do not hide the extension word.
    std::optional<F> want;
  } rows[] = {{"  E-Mail  ", F::Email},
              {"\u00A0Доб.\u3000", F::Extension},
              // type and label columns beside a value column carry nothing, whatever they name
              {"Phone 1 - Type", std::nullopt},
              {"E-mail 1 - Label", std::nullopt},
              {"Teléfono - Tipo", std::nullopt},
              {"Телефон - Тип", std::nullopt},
              {"Почта - Метка", std::nullopt},
              {"Телефон - Ярлык", std::nullopt},
              {"Phone 1 - Value", F::Phone},
              {"Mobile 1 - Value", F::Phone},
              {"Email 1 - Value", F::Email},
              // "name" inside a longer header still means a name, unless it names another part or
              // form of it (prefix, nickname, "file as"); a middle name has a field of its own
              {"Nickname", std::nullopt},
              {"Name Prefix", std::nullopt},
              {"File As Name", std::nullopt},
              // organisation whole-header matches come before the "name" test
              {"Company Name", F::Organization},
              {"Organization Name", F::Organization},
              {"Organisation Name", F::Organization},
              {"Organization 1 - Name", F::Organization},
              {"Organisation 1 - Name", F::FullName},
              {"Nachname", F::LastName},
              {"Фамилия Имя Отчество", F::FirstName},
              {"Correo electrónico", F::Email},
              {"telefono/email", F::Phone},
              // the extension words come before the phone words
              {"Доб.", F::Extension},
              {"ext", F::Extension},
              {"Добавочный номер", F::Extension},
              {"Phone Extension", F::Extension},
              // e-mail before phone, phone before names, names before organisation and note
              {"Email phone", F::Email},
              {"Company phone", F::Phone},
              {"Phone name", F::Phone},
              {"Company contact name", F::FullName},
              {"Note name", F::FullName},
              {"Company notes", F::Organization}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.header);
    EXPECT_EQ(guess_field(r.header), r.want);
  }
}

// Short address words are the risk here, since they also occur inside unrelated words. "Домашний
// телефон" begins with "Дом" but is a phone, "Statement" contains "state", and "Sort order" and
// "Geburtsort" contain "ort". A birth word is not enough for Birthday either: "Place of Birth" and
// "Место рождения" must give nothing, or a town would be read as a date.
TEST(guess_field, words_of_the_later_fields) {
  const struct {
    const char* header;
    std::optional<F> want;
  } rows[] = {
      // middle names, ahead of the given-name and "name" words they contain
      {"Отчество", F::MiddleName},
      {"Middle Name", F::MiddleName},
      {"Additional Name", F::MiddleName},
      {"Segundo nombre", F::MiddleName},
      {"Zweiter Vorname", F::MiddleName},
      // job titles
      {"Должность", F::Title},
      {"Job Title", F::Title},
      {"Position", F::Title},
      {"Puesto", F::Title},
      {"Cargo", F::Title},
      {"Berufsbezeichnung", F::Title},
      // a bare "Title" alone is Outlook's salutation; guess_header_row reads it in its header set
      {"Title", std::nullopt},
      // addresses and their parts
      {"Адрес", F::Address},
      {"Address", F::Address},
      {"Adresse", F::Address},
      {"Anschrift", F::Address},
      {"Dirección", F::Address},
      {"Home Address 2", F::Address},
      {"Business Street", F::Address},
      {"Business Country/Region", F::Address},
      {"Home ZipCode", F::Address},
      {"Город", F::Address},
      {"Улица", F::Address},
      {"Дом", F::Address},
      {"Квартира", F::Address},
      {"Straße geschäftlich", F::Address},
      {"PLZ privat", F::Address},
      {"Домашний телефон", F::Phone},
      {"Address 1 - Formatted", F::Address},
      {"Ciudad", F::Address},
      // birthdays
      {"День рождения", F::Birthday},
      {"Дата рождения", F::Birthday},
      {"Birthday", F::Birthday},
      {"Geburtstag", F::Birthday},
      {"Cumpleaños", F::Birthday},
      {"Fecha de nacimiento", F::Birthday},
      {"Date of Birth", F::Birthday},
      // websites
      {"Сайт", F::Website},
      {"Website", F::Website},
      {"Web Page", F::Website},
      {"Homepage", F::Website},
      {"Webseite", F::Website},
      {"Sitio web", F::Website},
      {"Website 1 - Value", F::Website},
      // the rules before them keep the headers they map
      {"E-mail Address", F::Email},
      {"Адрес электронной почты", F::Email},
      {"Company Address", F::Address},
      {"Place of Birth", std::nullopt},
      {"Место рождения", std::nullopt},
      {"Website 1 - Type", std::nullopt},
      {"Address 1 - Type", std::nullopt},
      {"Geburtsort", std::nullopt},
      {"Sort order", std::nullopt},
      {"Statement", std::nullopt}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.header);
    // When a word is added to a rule, add both a header that should match and a longer one that
    // merely contains the word, as these rows do.
    EXPECT_EQ(guess_field(r.header), r.want);
  }
}

// The meaning of a bare "Title" depends on its neighbours, so it can be settled only with the
// whole header row at hand. In the Outlook case column 0 is left out because of "Suffix" and "Job
// Title", and column 4 supplies the job title. A "Suffix" column alone is enough to drop it, even
// if that leaves no title column.
TEST(guess_header_row, a_bare_title_beside_a_job_title_or_suffix_is_a_salutation) {
  const struct {
    const char* name;
    std::vector<std::string> header;
    // Columns that could not be placed are absent from the mapping rather than present with an
    // empty value. Two columns may carry the same field, as the last case shows.
    ColumnMapping want;
  } rows[] = {
      {"our own export", {"Full Name", "Title"}, {{0, F::FullName}, {1, F::Title}}},
      {"outlook",
       {"Title", "First Name", "Last Name", "Suffix", "Job Title"},
       {{1, F::FirstName}, {2, F::LastName}, {4, F::Title}}},
      {"a suffix column alone", {"Title", "First Name", "Suffix"}, {{1, F::FirstName}}},
      {"a job title without a bare title",
       {"Job Title", "Должность"},
       {{0, F::Title}, {1, F::Title}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(guess_header_row(r.header), r.want);
  }
}

// Used on data cells, where there are no header words to go by. A name column is guessed only
// beside at least one e-mail or phone column; otherwise {"Jane", "Doe"}, or a header row such as
// {"Name", "Phone", "Email"}, would yield a bogus name. At most one name column results: the first
// cell with letters that is not an e-mail address.
TEST(guess_from_values, emails_and_phones_with_one_name_column) {
  const struct {
    const char* name;
    std::vector<std::string> row;
    // The digit count draws the line for phones: "12345" is refused and "123456" accepted. The
    // allowed characters matter too: "12/34/5678" has eight digits but its slashes rule it out,
    // and "555-1234 ext 5" has letters, so it becomes the name. "a@b" is no address, which leaves
    // its row with nothing to anchor a name, and the result is empty.
    ColumnMapping want;
  } rows[] = {
      {"name email phone",
       {"Jane", "jane@example.com", "+1 (555) 010-9999"},
       {{0, F::FullName}, {1, F::Email}, {2, F::Phone}}},
      {"russian phone", {"Иван Петров", "+7 999 123-45-67"}, {{0, F::FullName}, {1, F::Phone}}},
      {"no-break space in a phone",
       {"Ωμέγα", "8\u00A0912\u00A0345 67 89"},
       {{0, F::FullName}, {1, F::Phone}}},
      {"only the first lettered cell is the name",
       {"", "Ivan", "Petrov", "89123456789"},
       {{1, F::FullName}, {3, F::Phone}}},
      {"every e-mail and phone column",
       {"a@b.co", "Anna", "c@d.org", "123456"},
       {{0, F::Email}, {1, F::FullName}, {2, F::Email}, {3, F::Phone}}},
      {"letters make a phone a name candidate",
       {"555-1234 ext 5", "a@b.co"},
       {{0, F::FullName}, {1, F::Email}}},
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
  // Two columns share FullName on purpose, so that the cases can show which one supplies the
  // value.
  const ColumnMapping mapping{
      {0, F::FullName}, {1, F::FullName}, {2, F::Organization}, {3, F::Note}};
  const struct {
    const char* name;
    // Rows may be shorter than the mapping. {"", "Eve"} has no columns 2 and 3, and those must
    // read as blank cells rather than be accessed out of range. A cell holding just a space and a
    // tab also counts as blank.
    std::vector<std::string> row;
    const char* full;
    const char* org;
  } rows[] = {{"first column blank", {" \t", "Anna Smith", "Acme"}, "Anna Smith", "Acme"},
              {"first column wins", {"Bob", "Anna"}, "Bob", ""},
              {"short row", {"", "Eve"}, "Eve", ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const MappedRow got = map_single_row(r.row, mapping);
    EXPECT_EQ(got.contact.full_name, r.full);
    EXPECT_EQ(got.contact.organization, r.org);
    // A row mapped on its own has no place in a table, so its number stays 0. Real numbers start
    // at 2, which keeps 0 distinct from them.
    EXPECT_EQ(got.row_number, 0u);
  }
  // With no first-name or last-name column mapped, the parts are derived from the full name. The
  // same call checks that a CRLF inside a cell becomes a single LF.
  const MappedRow split =
      map_single_row(std::vector<std::string>{"Anna Smith", "", "", "line 1\r\nline 2"}, mapping);
  EXPECT_EQ(split.contact.first_name, "Anna");
  EXPECT_EQ(split.contact.last_name, "Smith");
  EXPECT_EQ(split.contact.note, "line 1\nline 2");
  // A row whose full name is its organisation is a company's, with no given or family name.
  const MappedRow company =
      map_single_row(std::vector<std::string>{"Acme Trading", "", "Acme Trading"}, mapping);
  EXPECT_EQ(company.contact.full_name, "Acme Trading");
  // The split that turned "Anna Smith" into two parts above must not happen here, or "Acme
  // Trading" would become a person called Acme with the family name Trading.
  EXPECT_EQ(company.contact.first_name, "");
  EXPECT_EQ(company.contact.last_name, "");
}

// Phone and extension columns are numbered separately, from left to right, and equal numbers are
// paired. The first phone that is kept goes to phone and extension; later ones go to extra_phones
// together with their own extension.
TEST(map_single_row, kth_phone_column_takes_kth_extension_column) {
  // Phones in columns 1 and 4, extensions in columns 6 and 2: pairing follows order, not place.
  const ColumnMapping mapping{{1, F::Phone}, {2, F::Extension}, {4, F::Phone}, {6, F::Extension}};
  // Column 2 holds the first extension and column 6 the second, so "12" goes with column 1 and
  // "ext 34" with column 4. The word "ext" is dropped from the value, leaving "34".
  const std::vector<std::string> row{"x", "+1 555 0100", "12", "", "+1 555 0200", "", "ext 34"};
  const Contact got = map_single_row(row, mapping).contact;
  EXPECT_EQ(got.phone, "+1 555 0100");
  EXPECT_EQ(got.extension, "12");
  EXPECT_EQ(got.extra_phones, (std::vector<PhoneEntry>{{"+1 555 0200", "34"}}));

  // The extension in column 0 is written last in the initialiser but has the lowest index, so it
  // counts as the first extension. "7" therefore goes to the phone in column 1, and "12" moves on
  // to the phone in column 4, although it stands right beside column 1.
  const ColumnMapping swapped{{1, F::Phone}, {2, F::Extension}, {4, F::Phone}, {0, F::Extension}};
  const std::vector<std::string> row2{"7", "+1 555 0100", "12", "", "+1 555 0200"};
  const Contact got2 = map_single_row(row2, swapped).contact;
  EXPECT_EQ(got2.extension, "7");
  EXPECT_EQ(got2.extra_phones, (std::vector<PhoneEntry>{{"+1 555 0200", "12"}}));
}

// Pairing is done by column before blank phones are dropped. If blanks were dropped first, "+1
// 555" would receive "1", an extension that belongs to another column.
TEST(map_single_row, an_empty_phone_cell_still_takes_its_extension) {
  // The blank first phone consumes extension "1", so the second phone is paired with "2".
  const ColumnMapping mapping{
      {0, F::Phone}, {1, F::Phone}, {2, F::Phone}, {3, F::Extension}, {4, F::Extension}};
  const MappedRow got =
      map_single_row(std::vector<std::string>{"", "+1 555", "+1 556", "1", "2"}, mapping);
  // The primary phone is the first one that has a value, not the first phone column: column 0 is
  // blank, so column 1 moves up and brings its own extension "2" along.
  EXPECT_EQ(got.contact.phone, "+1 555");
  EXPECT_EQ(got.contact.extension, "2");
  // There are three phone columns but two extension columns, so the third phone has no partner and
  // its extension is empty.
  EXPECT_EQ(got.contact.extra_phones, (std::vector<PhoneEntry>{{"+1 556", ""}}));
  EXPECT_EQ(got.phone_text, "+1 555");
}

// phone_text and email_text keep what the sheet said even when the value is refused, so a caller
// can still show the user the text that produced no phone or address. The contact itself holds
// accepted values only.
TEST(map_single_row, raw_texts_survive_rejected_values) {
  const ColumnMapping mapping{{0, F::Phone}, {1, F::Email}, {2, F::Email}, {3, F::Email}};
  const struct {
    const char* name;
    std::vector<std::string> row;
    const char* phone_text;
    const char* email_text;
    const char* phone;
    const char* email;
    std::vector<std::string> extra_emails;
  } rows[] = {{"scientific phone, invalid address",
               {"7.9123456789E+10", "not-an-address"},
               "7.9123456789E+10",
               "not-an-address",
               "",
               "",
               {}},
              {"first blank address skipped for the text",
               {"  +7 912 345-67-89 ", "", "MAILTO:Ann@Example.com", "b@c.de"},
               "+7 912 345-67-89",
               "MAILTO:Ann@Example.com",
               "+7 912 345-67-89",
               "Ann@Example.com",
               {"b@c.de"}},
              {"invalid first address, valid second",
               {"", "a@@b.c", "x@y.ru"},
               "",
               "a@@b.c",
               "",
               "x@y.ru",
               {}}};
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

// Limits count characters, so a cut never falls inside a multi-byte letter. Names and the
// organisation stop at 255, the note and the raw phone and e-mail texts at 5000.
TEST(map_single_row, texts_are_capped_in_characters) {
  const ColumnMapping mapping{{0, F::FirstName},    {1, F::LastName}, {2, F::FullName},
                              {3, F::Organization}, {4, F::Note},     {5, F::Phone},
                              {6, F::Email}};
  // Some inputs exceed their limit by exactly one (256 and 5001), which catches an off-by-one
  // error; the others are far beyond it. In UTF-8 the 255 kept letters "Ж" take 510 bytes, so a
  // limit in bytes would fail here.
  const std::vector<std::string> row{repeat("Ж", 300), repeat("b", 256),  repeat("ß", 300),
                                     repeat("я", 400), repeat("ю", 6000), repeat("1", 6000),
                                     repeat("e", 5001)};
  const MappedRow got = map_single_row(row, mapping);
  EXPECT_EQ(got.contact.first_name, repeat("Ж", 255));
  EXPECT_EQ(got.contact.last_name, repeat("b", 255));
  EXPECT_EQ(got.contact.full_name, repeat("ß", 255));
  EXPECT_EQ(got.contact.organization, repeat("я", 255));
  EXPECT_EQ(got.contact.note, repeat("ю", 5000));
  EXPECT_EQ(got.phone_text, repeat("1", 5000));
  EXPECT_EQ(got.email_text, repeat("e", 5000));
}

// A row counts as empty when its cells yield no usable contact, not just when they are blank: a
// lone note, or an extension beside a refused phone, is not enough.
TEST(apply_mapping, skips_the_header_counts_empty_rows_and_numbers_from_two) {
  const ColumnMapping mapping{
      {0, F::FullName}, {1, F::Phone}, {2, F::Extension}, {3, F::Organization}, {4, F::Note}};
  const std::vector<Row> rows{
      {"Name", "Phone", "Ext", "Company", "Note"},
      {"", "", "", "", "only a note"},  // row 2: empty
      {"", "", "", "Acme"},             // row 3: an organisation alone is a contact
      {"", "n/a", "12"},                // row 4: a rejected phone and an extension are empty
      {"Ann", "+1 555 0100", "7"},      // row 5
      {}};                              // row 6: empty
  const MappingOutcome got = apply_mapping(rows, mapping);
  // The table has six rows including the header, so five are counted. Those split into the three
  // empty ones and the two kept, and the counts have to add up that way.
  EXPECT_EQ(got.total_rows, 5u);
  EXPECT_EQ(got.empty_rows, 3u);
  ASSERT_EQ(got.rows.size(), 2u);
  // Numbers are positions in the table counted from 1, with the header as 1. Skipped rows leave
  // gaps, 3 and then 5 here, so that a number still leads the user to the right line of the sheet.
  EXPECT_EQ(got.rows[0].row_number, 3u);
  EXPECT_EQ(got.rows[0].contact.organization, "Acme");
  EXPECT_EQ(got.rows[1].row_number, 5u);
  EXPECT_EQ(got.rows[1].contact.full_name, "Ann");
  // A full name of a single word is taken as the given name.
  EXPECT_EQ(got.rows[1].contact.first_name, "Ann");
  EXPECT_EQ(got.rows[1].contact.extension, "7");

  // One at a time: the same rows and counts, none kept.
  std::vector<std::pair<std::size_t, std::string>> visited;
  // The callback sees the same non-empty rows in table order, but the returned outcome holds
  // counts alone. Whatever is needed later has to be copied out during the call.
  const MappingOutcome counted =
      map_each_row(rows, mapping, DateSerials::None, [&](MappedRow& row) {
        // The expected "Acme" also shows that display_name() is empty for a contact with only an
        // organisation; otherwise the text would read "AcmeAcme".
        visited.emplace_back(row.row_number, row.contact.display_name() + row.contact.organization);
      });
  EXPECT_EQ(counted.total_rows, 5u);
  EXPECT_EQ(counted.empty_rows, 3u);
  EXPECT_TRUE(counted.rows.empty());
  EXPECT_EQ(visited, (std::vector<std::pair<std::size_t, std::string>>{{3, "Acme"}, {5, "Ann"}}));
}

TEST(apply_mapping, a_range_of_rows_is_mapped_with_its_own_numbers_and_counts) {
  const ColumnMapping mapping{{0, F::FullName}, {1, F::Phone}};
  const std::vector<Row> rows{{"Name", "Phone"}, {"Ann"}, {}, {"Bob"}, {"", "+1 555 0100"}, {}};
  // first and last are indexes into rows, header included, and last is exclusive. Row numbers are
  // one higher than these indexes, and the counts cover the given range only.
  const auto visit_range = [&](std::size_t first, std::size_t last) {
    std::vector<std::size_t> numbers;
    const MappingOutcome outcome =
        map_row_range(rows, mapping, DateSerials::None, first, last,
                      [&](MappedRow& row) { numbers.push_back(row.row_number); });
    return std::tuple(numbers, outcome.total_rows, outcome.empty_rows);
  };
  using Got = std::tuple<std::vector<std::size_t>, std::size_t, std::size_t>;
  // Indexes 2, 3 and 4 are the blank row, Bob and the lone phone. That makes three rows, one of
  // them empty, and the visited numbers are 4 and 5.
  EXPECT_EQ(visit_range(2, 5), (Got{{4, 5}, 3, 1}));
  // The header row is never a data row, and a range past the end stops at it.
  EXPECT_EQ(visit_range(0, 2), (Got{{2}, 1, 0}));
  // The end is cut from 99 to the table's six rows, leaving index 4, which is visited as number 5,
  // and the blank row at index 5.
  EXPECT_EQ(visit_range(4, 99), (Got{{5}, 2, 1}));
  EXPECT_EQ(visit_range(3, 3), (Got{{}, 0, 0}));
  // Starting at 1 and ending at the table's size covers all data rows: five in total, two of them
  // blank.
  EXPECT_EQ(visit_range(1, rows.size()), (Got{{2, 4, 5}, 5, 2}));
}

TEST(apply_mapping, rows_visited_one_at_a_time_keep_nothing_of_the_rows_before) {
  // Every field filled, then rows that each fill one field or none: each visited row must be
  // the row its own cells make, as the listing gives it.
  const ColumnMapping mapping{{0, F::FirstName},    {1, F::MiddleName}, {2, F::LastName},
                              {3, F::FullName},     {4, F::Phone},      {5, F::Extension},
                              {6, F::Phone},        {7, F::Email},      {8, F::Email},
                              {9, F::Organization}, {10, F::Title},     {11, F::Address},
                              {12, F::Birthday},    {13, F::Website},   {14, F::Note}};
  // The first data row fills all mapped fields, some of them with several values or long text, so
  // anything carried over to the sparse rows after it would show. Keep it ahead of them when
  // adding cases.
  const std::vector<Row> rows{
      {"First", "Middle", "Last", "Full", "Phone", "Ext", "Phone 2", "Email", "Email 2", "Company",
       "Title", "Address", "Birthday", "Website", "Note"},
      {"Анна", "Петровна", "Иванова", "Анна Петровна Иванова", "+7 916 123-45-67, +7 495 1", "12",
       "+7 812 555-00-00", "anna@example.com, a2@example.com", "a3@example.com", "ООО Ромашка",
       "Директор по продажам", "Москва, ул. Тверская, 1", "1990-05-17", "https://example.com",
       "Заметка длиннее шестнадцати байт"},
      {"", "", "", "", "", "", "", "", "", "Acme"},
      {"Bo"},
      {"", "", "", "", "+1 555 0100"},
      {"", "", "", "", "", "", "", "x@example.org"},
      {"", "", "", "Solo Full Name"},
  };
  const MappingOutcome listed = apply_mapping(rows, mapping);
  std::vector<MappedRow> visited;
  // push_back copies the row. Storing a pointer or reference instead would defeat the comparison
  // if the same object served several rows.
  map_each_row(rows, mapping, DateSerials::None, [&](MappedRow& row) { visited.push_back(row); });
  // These must be ASSERTs, because the loop below indexes listed.rows with positions taken from
  // visited.
  ASSERT_EQ(visited.size(), listed.rows.size());
  ASSERT_EQ(visited.size(), 6u);
  for (std::size_t i = 0; i < visited.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(visited[i].contact, listed.rows[i].contact);
    EXPECT_EQ(visited[i].phone_text, listed.rows[i].phone_text);
    EXPECT_EQ(visited[i].email_text, listed.rows[i].email_text);
    EXPECT_EQ(visited[i].birthday_text, listed.rows[i].birthday_text);
    EXPECT_EQ(visited[i].row_number, listed.rows[i].row_number);
  }
  // Comparing the two listings would not reveal a leftover that appears in both. This row comes
  // right after the full one, so its fields are also checked against fixed expectations.
  EXPECT_EQ(visited[1].contact.organization, "Acme");
  EXPECT_TRUE(visited[1].contact.phone.empty() && visited[1].contact.extra_emails.empty() &&
              visited[1].contact.addresses.empty() && visited[1].contact.birthday.empty());
}

// Columns of one group are joined in column order with ", ", and blank cells are skipped without
// leaving a stray comma. A number can mean two things: "Home Address 2" is a further line of the
// home address, but "Address" and "Address 2" are separate addresses. A non-blank formatted cell
// replaces the parts of its own group only, so address 2 in the Google case is still built from
// its parts.
TEST(apply_mapping, address_columns_of_one_address_are_joined_by_their_header_groups) {
  const struct {
    const char* name;
    Row header;
    Row cells;
    // One entry per address, in the order in which the groups first appear. Line breaks inside a
    // cell become ", ", and an address that two groups share is listed once.
    std::vector<std::string> want;
  } rows[] = {
      {"outlook business parts, street lines included",
       {"Business Street", "Business Street 2", "Business City", "Business State",
        "Business Postal Code", "Business Country/Region", "Home Street", "Home City"},
       {"1 Main St", "Suite 5", "Springfield", "IL", "62701", "USA", "2 Elm St", "Shelbyville"},
       {"1 Main St, Suite 5, Springfield, IL, 62701, USA", "2 Elm St, Shelbyville"}},
      {"google: a formatted address wins over its parts",
       {"Address 1 - Formatted", "Address 1 - Street", "Address 1 - City", "Address 2 - Street",
        "Address 2 - City"},
       {"1 Main St\nSpringfield IL", "ignored", "ignored", "9 Oak Rd", "Dover"},
       {"1 Main St, Springfield IL", "9 Oak Rd, Dover"}},
      {"google: the parts when the formatted cell is blank",
       {"Address 1 - Formatted", "Address 1 - Street", "Address 1 - City"},
       {" ", "1 Main St", "Springfield"},
       {"1 Main St, Springfield"}},
      {"thunderbird home and work",
       {"Home Address", "Home Address 2", "Home City", "Work Address", "Work City"},
       {"1 Main St", "Apt 2", "Springfield", "9 Oak Rd", ""},
       {"1 Main St, Apt 2, Springfield", "9 Oak Rd"}},
      {"a russian city and street pair in column order",
       {"Город", "Улица", "Дом"},
       {"Москва", "Тверская", "1"},
       {"Москва, Тверская, 1"}},
      {"our own export: numbered addresses are separate",
       {"Address", "Address 2"},
       {"1 Main St, Springfield", "9 Oak Rd, Dover"},
       {"1 Main St, Springfield", "9 Oak Rd, Dover"}},
      {"german outlook",
       {"Straße geschäftlich", "Straße geschäftlich 2", "Ort geschäftlich", "Straße privat"},
       {"Hauptstr. 1", "Hinterhaus", "Berlin", "Nebenweg 2"},
       {"Hauptstr. 1, Hinterhaus, Berlin", "Nebenweg 2"}},
      {"an address repeated in two groups is kept once",
       {"Home Address", "Work Address"},
       {"1 Main St", "1 Main St"},
       {"1 Main St"}},
      {"generated column letters make one address",
       {"A", "B"},
       {"Москва", "Тверская 1"},
       {"Москва, Тверская 1"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The name goes in the column just past the address columns. It is needed because an address
    // alone does not make a contact, and the row would otherwise be dropped.
    ColumnMapping mapping{{r.header.size(), F::FullName}};
    // Columns are mapped by hand so that the test covers grouping alone. Headers such as "A" and
    // "B" need not be recognised by guess_field for this.
    for (std::size_t i = 0; i < r.header.size(); ++i) mapping[i] = F::Address;
    Row header = r.header;
    header.push_back("Name");
    Row cells = r.cells;
    cells.push_back("Ann");
    // The header has to be passed along with the cells, since the groups come from its words.
    const MappingOutcome got = apply_mapping(std::vector<Row>{header, cells}, mapping);
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0].contact.addresses, r.want);
  }
}

// The order of day and month is ambiguous in the cell itself, so the rest of the header decides.
// "9/7/1987" beside "E-mail Address" is 7 September, and "7/9/1987" beside "Nombre" is the same
// day. With dots the day stays first, so "9.7.1987" is 9 July in either kind of sheet.
TEST(apply_mapping, birthdays_are_read_by_the_header_set_and_the_date_system) {
  const struct {
    const char* name;
    const char* header;  // of the name column, which tells the header set
    const char* cell;
    // A bare number is a date only if the caller states the date system. The two systems lie 1462
    // days apart, so 31967 from 1900 and 30505 from 1904 are both 1987-07-09. The fraction in
    // 31967.75 is a time of day and is dropped.
    DateSerials serials;
    const char* want;
  } rows[] = {
      {"day first in a russian sheet", "ФИО", "07.09.1987", DateSerials::None, "1987-09-07"},
      {"day first with slashes in a spanish sheet", "Nombre", "7/9/1987", DateSerials::None,
       "1987-09-07"},
      {"month first in outlook's english export", "E-mail Address", "9/7/1987", DateSerials::None,
       "1987-09-07"},
      {"dots stay day first there", "E-mail Address", "9.7.1987", DateSerials::None, "1987-07-09"},
      {"outlook's empty date", "E-mail Address", "0/0/00", DateSerials::None, ""},
      {"a 1900 serial", "Name", "31967", DateSerials::From1900, "1987-07-09"},
      {"a 1900 serial with a time of day", "Name", "31967.75", DateSerials::From1900, "1987-07-09"},
      {"a 1904 serial", "Name", "30505", DateSerials::From1904, "1987-07-09"},
      {"a serial in a csv file is no date", "Name", "31967", DateSerials::None, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Column 0 is mapped to FullName even where its header says "E-mail Address". The header text
    // serves only to identify the kind of sheet and does not override the mapping.
    const ColumnMapping mapping{{0, F::FullName}, {1, F::Birthday}};
    const std::vector<Row> table{{r.header, "Birthday"}, {"Ann", r.cell}};
    const MappingOutcome got = apply_mapping(table, mapping, r.serials);
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0].contact.birthday, r.want);
    // The raw text is kept even if no date could be read, as with "0/0/00" or a serial without a
    // date system.
    EXPECT_EQ(got.rows[0].birthday_text, r.cell);
  }
}

// The header words tell which column holds which part. The parts are first assembled into one
// padded text, and that text is then checked as a date, so a refused date still leaves something
// to show.
TEST(apply_mapping, a_birthday_in_year_month_and_day_columns_is_one_date) {
  const std::vector<Row> table{{"Display Name", "Birth Year", "Birth Month", "Birth Day"},
                               {"Ann", "1987", "9", "7"},
                               {"Bob", "", "09", "07"},
                               {"Cid", "", "", ""},
                               {"Dan", "87", "9", "7"},
                               {"Eve", "1990", "2", "31"}};
  const ColumnMapping mapping{
      {0, F::FullName}, {1, F::Birthday}, {2, F::Birthday}, {3, F::Birthday}};
  const MappingOutcome got = apply_mapping(table, mapping);
  ASSERT_EQ(got.rows.size(), 5u);
  const struct {
    const char* birthday;
    // Bob has no year, which gives the form "--09-07" and is still a valid birthday. Dan's "87" is
    // padded to "0087" without guessing a century and is refused, and so is Eve's 31 February.
    // Cid's parts are all blank, so there is no text either.
    const char* text;
  } want[] = {{"1987-09-07", "1987-09-07"},
              {"--09-07", "--09-07"},
              {"", ""},
              {"", "0087-09-07"},
              {"", "1990-02-31"}};
  for (std::size_t i = 0; i < std::size(want); ++i) {
    // Data rows start at index 1, so want[i] belongs to table[i + 1].
    SCOPED_TRACE(table[i + 1][0]);
    EXPECT_EQ(got.rows[i].contact.birthday, want[i].birthday);
    EXPECT_EQ(got.rows[i].birthday_text, want[i].text);
  }
  // "День рождения" names a day, but alone it is a whole date.
  const MappingOutcome whole =
      apply_mapping(std::vector<Row>{{"ФИО", "День рождения"}, {"Аня", "07.09.1987"}},
                    {{0, F::FullName}, {1, F::Birthday}});
  ASSERT_EQ(whole.rows.size(), 1u);
  EXPECT_EQ(whole.rows[0].contact.birthday, "1987-09-07");
}

TEST(map_single_row, later_fields_take_their_cells) {
  const ColumnMapping mapping{{0, F::FirstName}, {1, F::MiddleName}, {2, F::LastName},
                              {3, F::Title},     {4, F::Website},    {5, F::Website},
                              {6, F::Website},   {7, F::Birthday}};
  const MappedRow got =
      map_single_row(Row{"Иван", "Иванович", "Петров", " Главный бухгалтер ", "https://a.example",
                         "", "https://a.example", "1987-09-07"},
                     mapping);
  EXPECT_EQ(got.contact.middle_name, "Иванович");
  // No column is mapped to FullName here, so the full name is built from the given, middle and
  // family names in that order.
  EXPECT_EQ(got.contact.full_name, "Иван Иванович Петров");
  EXPECT_EQ(got.contact.title, "Главный бухгалтер");
  // The three website columns hold the same link twice and one blank; blanks are skipped and a
  // repeated link is kept once.
  EXPECT_EQ(got.contact.websites, std::vector<std::string>{"https://a.example"});
  EXPECT_EQ(got.contact.birthday, "1987-09-07");
  // The middle name and title share the 255-character limit of the other short texts, while a
  // website may have 2048 characters.
  const MappedRow long_texts =
      map_single_row(Row{"A", repeat("ж", 300), "", repeat("ж", 300), repeat("w", 3000)}, mapping);
  EXPECT_EQ(long_texts.contact.middle_name, repeat("ж", 255));
  EXPECT_EQ(long_texts.contact.title, repeat("ж", 255));
  EXPECT_EQ(long_texts.contact.websites, std::vector<std::string>{repeat("w", 2048)});
  // A title, address, birthday or website alone makes no contact.
  const MappedRow alone =
      map_single_row(Row{"", "", "", "T", "http://x.org", "", "", "1987-09-07"}, mapping);
  // The row does have values in these fields, so is_empty() must not be taken to mean that all
  // fields are blank.
  EXPECT_TRUE(alone.contact.is_empty());
}

// A table without rows must give a total of 0, not wrap around when the header is left out of the
// count. Rows that the mapping cannot reach are still counted: with an empty mapping, "Ann" and
// "Bob" are two rows and both are empty. Column 9 does not exist in a row of one cell and reads as
// blank.
TEST(apply_mapping, degenerate_tables) {
  const ColumnMapping mapping{{0, F::FullName}};
  const struct {
    const char* name;
    std::vector<Row> rows;
    ColumnMapping mapping;
    std::size_t total, empty;
  } rows[] = {{"no rows", {}, mapping, 0, 0},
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
