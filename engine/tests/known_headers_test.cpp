/*
 * Checks how column headers from address book exports are recognised, one layout per test. Rows
 * pair a header with an Expect, and expect_layout passes each header to guess_field and, where a
 * kind is given, also to known_column. Headers are judged alone, without their neighbours, so one
 * that occurs in several layouts must be given the same meaning in all of them. The last test goes
 * further and takes a CSV text through read_table and apply_mapping to a finished contact.
 */
#include "engine/known_headers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/mapping.hpp"
#include "engine/table.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

using F = ContactField;
using K = ColumnKind;

// What a header should give: a field, or no field and the kind that keeps its group apart.
struct Expect {
  // Compared for every row, so an empty value is a demand too: the header must not be taken for
  // any field.
  std::optional<F> field;
  // Empty means that the kind is not compared, not that the header must have none.
  std::optional<K> kind;
};
// Checks the field alone, for headers whose kind does not matter to the test.
constexpr Expect is(F field) { return {field, std::nullopt}; }
// Demands both that no field is guessed and that the header is known as this kind, so a header
// that is merely unrecognised does not pass.
constexpr Expect none(K kind) { return {std::nullopt, kind}; }

// The groups that feed a field of their own, with the kind that names them.
constexpr Expect MIDDLE_NAME = {F::MiddleName, K::MiddleName};
// F::Title holds the job title. A column headed just "Title" is expected to be a name prefix
// instead, as the Outlook lists show.
constexpr Expect JOB_TITLE = {F::Title, K::JobTitle};
constexpr Expect ADDRESS = {F::Address, K::Address};
constexpr Expect BIRTHDAY = {F::Birthday, K::Birthday};
constexpr Expect WEBSITE = {F::Website, K::Website};
// The groups that feed no field yet, one line each.
constexpr Expect PREFIX = none(K::NamePrefix);
constexpr Expect SUFFIX = none(K::NameSuffix);
constexpr Expect NICKNAME = none(K::Nickname);
// Used for other ways to write the contact's own name, such as "File As", "Initials" or "Maiden
// Name", which must not replace the full name.
constexpr Expect NAME_FORM = none(K::OtherNameForm);
// Readings of a name or company. They contain words such as "First Name", so a looser match would
// take them for the name itself.
constexpr Expect PHONETIC = none(K::Phonetic);
// Names of people other than the contact, such as an assistant, a manager or a spouse.
constexpr Expect PERSON = none(K::OtherPerson);
constexpr Expect DEPARTMENT = none(K::Department);
constexpr Expect OFFICE = none(K::Office);
constexpr Expect MESSENGER = none(K::Messenger);
// Columns that describe the value in another column, such as its type or display name, and hold no
// address or number themselves.
constexpr Expect DETAIL = none(K::ValueDetail);
// Still a definite kind, used for identity numbers and the like; unlike NO_FIELD it is compared
// with known_column.
constexpr Expect OTHER = none(K::Other);
// With both members empty, expect_layout checks guess_field only and does not call known_column.
constexpr Expect NO_FIELD = {};  // no field, whichever kind

// From here to NOTE only the field is compared, since is() leaves the kind empty.
constexpr Expect FIRST = is(F::FirstName);
constexpr Expect LAST = is(F::LastName);
constexpr Expect FULL = is(F::FullName);
constexpr Expect PHONE = is(F::Phone);
constexpr Expect EMAIL = is(F::Email);
constexpr Expect ORG = is(F::Organization);
constexpr Expect NOTE = is(F::Note);

// `header` is written as the export writes it, with its capitals, accents and punctuation.
struct Row {
  const char* header;
  Expect want;
};

// Uses EXPECT and a trace naming the header, so one wrong guess does not hide the rest and the
// failure says which header it was.
void expect_layout(std::initializer_list<Row> rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.header);
    // guess_field gets the header as written, so it must cope with capitals and outer spaces
    // itself.
    EXPECT_EQ(guess_field(r.header), r.want.field);
    if (r.want.kind) {
      // known_column is given lower-case, trimmed text, unlike guess_field. Spaces, underscores
      // and punctuation inside the header are left for it to handle.
      const std::string lowered = text::to_lower(r.header);
      EXPECT_EQ(known_column(text::trim(lowered)), r.want.kind);
    }
  }
}

// Numbered groups come as a label and a value, and only the value may feed a field: "E-mail 1 -
// Label" contains the word for an e-mail but holds text such as "Home". The number must not
// matter, so groups 1 and 2 are both listed for e-mail and phone. "Relation 1 - Value" is a value
// too, yet names another person, and "IM 1 - Service" describes the messenger value beside it.
// "Event 1 - Value" and the custom value give no field, so the word "Value" alone must not be
// enough.
TEST(export_layouts, google_contacts_current) {
  expect_layout({{"First Name", FIRST},
                 {"Middle Name", MIDDLE_NAME},
                 {"Last Name", LAST},
                 {"Phonetic First Name", PHONETIC},
                 {"Phonetic Middle Name", PHONETIC},
                 {"Phonetic Last Name", PHONETIC},
                 {"Name Prefix", PREFIX},
                 {"Name Suffix", SUFFIX},
                 {"Nickname", NICKNAME},
                 {"File As", NAME_FORM},
                 {"Organization Name", ORG},
                 {"Organization Title", JOB_TITLE},
                 {"Organization Department", DEPARTMENT},
                 {"Birthday", BIRTHDAY},
                 {"Notes", NOTE},
                 {"Photo", NO_FIELD},
                 {"Labels", NO_FIELD},
                 {"E-mail 1 - Label", NO_FIELD},
                 {"E-mail 1 - Value", EMAIL},
                 {"E-mail 2 - Value", EMAIL},
                 {"Phone 1 - Label", NO_FIELD},
                 {"Phone 1 - Value", PHONE},
                 {"Phone 2 - Value", PHONE},
                 {"Address 1 - Label", NO_FIELD},
                 {"Address 1 - Formatted", ADDRESS},
                 {"Address 1 - Street", ADDRESS},
                 {"Address 1 - City", ADDRESS},
                 {"Address 1 - PO Box", ADDRESS},
                 {"Address 1 - Region", ADDRESS},
                 {"Address 1 - Postal Code", ADDRESS},
                 {"Address 1 - Country", ADDRESS},
                 {"Address 1 - Extended Address", ADDRESS},
                 {"Website 1 - Label", NO_FIELD},
                 {"Website 1 - Value", WEBSITE},
                 {"Relation 1 - Label", NO_FIELD},
                 {"Relation 1 - Value", PERSON},
                 {"Event 1 - Label", NO_FIELD},
                 {"Event 1 - Value", NO_FIELD},
                 {"Custom Field 1 - Label", NO_FIELD},
                 {"Custom Field 1 - Value", NO_FIELD},
                 {"IM 1 - Label", NO_FIELD},
                 {"IM 1 - Service", DETAIL},
                 {"IM 1 - Value", MESSENGER}});
}

// Here "Type" stands where the current layout has "Label", and it must be passed over in the same
// way. "Name" alone is the full name, but "Short Name", "Maiden Name" and "Yomi Name" are not, so
// a match on the word "name" would be too wide. "Yomi" marks a reading at either end of a header
// and inside a group: "Organization 1 - Name" is the organization, "Organization 1 - Yomi Name" is
// not. A bare "Location" gives no field, whereas "Organization 1 - Location" is known as an
// office.
TEST(export_layouts, google_contacts_older) {
  expect_layout({{"Name", FULL},
                 {"Given Name", FIRST},
                 {"Additional Name", MIDDLE_NAME},
                 {"Family Name", LAST},
                 {"Yomi Name", PHONETIC},
                 {"Given Name Yomi", PHONETIC},
                 {"Additional Name Yomi", PHONETIC},
                 {"Family Name Yomi", PHONETIC},
                 {"Name Prefix", PREFIX},
                 {"Name Suffix", SUFFIX},
                 {"Initials", NAME_FORM},
                 {"Nickname", NICKNAME},
                 {"Short Name", NAME_FORM},
                 {"Maiden Name", NAME_FORM},
                 {"Birthday", BIRTHDAY},
                 {"Gender", NO_FIELD},
                 {"Location", NO_FIELD},
                 {"Billing Information", NO_FIELD},
                 {"Directory Server", NO_FIELD},
                 {"Mileage", NO_FIELD},
                 {"Occupation", JOB_TITLE},
                 {"Hobby", NO_FIELD},
                 {"Sensitivity", NO_FIELD},
                 {"Priority", NO_FIELD},
                 {"Subject", NO_FIELD},
                 {"Notes", NOTE},
                 {"Language", NO_FIELD},
                 {"Group Membership", NO_FIELD},
                 {"E-mail 1 - Type", NO_FIELD},
                 {"E-mail 1 - Value", EMAIL},
                 {"Phone 1 - Type", NO_FIELD},
                 {"Phone 1 - Value", PHONE},
                 {"Phone 3 - Value", PHONE},
                 {"Address 1 - Type", NO_FIELD},
                 {"Address 1 - Street", ADDRESS},
                 {"Organization 1 - Type", NO_FIELD},
                 {"Organization 1 - Name", ORG},
                 {"Organization 1 - Yomi Name", PHONETIC},
                 {"Organization 1 - Title", JOB_TITLE},
                 {"Organization 1 - Department", DEPARTMENT},
                 {"Organization 1 - Symbol", OTHER},
                 {"Organization 1 - Location", OFFICE},
                 {"Organization 1 - Job Description", JOB_TITLE},
                 {"Website 1 - Type", NO_FIELD},
                 {"Website 1 - Value", WEBSITE},
                 {"Relation 1 - Value", PERSON},
                 {"IM 1 - Value", MESSENGER}});
}

// Many headers share words but differ in meaning. "Title" is the form of address and "Job Title"
// the position; "Company" is the organization but "Company Main Phone" a number; the assistant's
// phone counts as a phone while the assistant's name belongs to another person. "E-mail Address"
// must be an e-mail and not a postal address, also with a number in the middle as in "E-mail 2
// Address".
TEST(export_layouts, outlook_desktop_english) {
  // "Callback", "Pager", "ISDN" and "Telex" are phones without containing that word, so they have
  // to be known by name. The two ID numbers show the reverse: "Number" does not make a phone, nor
  // "Organizational" an organization. The prefixes "Business", "Home" and "Other" change neither a
  // phone nor an address.
  expect_layout({{"Title", PREFIX},
                 {"First Name", FIRST},
                 {"Middle Name", MIDDLE_NAME},
                 {"Last Name", LAST},
                 {"Suffix", SUFFIX},
                 {"Company", ORG},
                 {"Department", DEPARTMENT},
                 {"Job Title", JOB_TITLE},
                 {"Business Street", ADDRESS},
                 {"Business Street 2", ADDRESS},
                 {"Business City", ADDRESS},
                 {"Business State", ADDRESS},
                 {"Business Postal Code", ADDRESS},
                 {"Business Country/Region", ADDRESS},
                 {"Home Street", ADDRESS},
                 {"Home City", ADDRESS},
                 {"Home State", ADDRESS},
                 {"Other Street 3", ADDRESS},
                 {"Other Postal Code", ADDRESS},
                 {"Assistant's Phone", PHONE},
                 {"Business Fax", PHONE},
                 {"Business Phone", PHONE},
                 {"Business Phone 2", PHONE},
                 {"Callback", PHONE},
                 {"Car Phone", PHONE},
                 {"Company Main Phone", PHONE},
                 {"Home Fax", PHONE},
                 {"Home Phone", PHONE},
                 {"Home Phone 2", PHONE},
                 {"ISDN", PHONE},
                 {"Mobile Phone", PHONE},
                 {"Other Fax", PHONE},
                 {"Other Phone", PHONE},
                 {"Pager", PHONE},
                 {"Primary Phone", PHONE},
                 {"Radio Phone", PHONE},
                 {"TTY/TDD Phone", PHONE},
                 {"Telex", PHONE},
                 {"Account", NO_FIELD},
                 {"Anniversary", NO_FIELD},
                 {"Assistant's Name", PERSON},
                 {"Billing Information", NO_FIELD},
                 {"Birthday", BIRTHDAY},
                 {"Business Address PO Box", ADDRESS},
                 {"Categories", NO_FIELD},
                 {"Children", PERSON},
                 {"Directory Server", NO_FIELD},
                 {"E-mail Address", EMAIL},
                 {"E-mail Type", DETAIL},
                 {"E-mail Display Name", DETAIL},
                 {"E-mail 2 Address", EMAIL},
                 {"E-mail 2 Type", DETAIL},
                 {"E-mail 2 Display Name", DETAIL},
                 {"E-mail 3 Address", EMAIL},
                 {"Gender", NO_FIELD},
                 {"Government ID Number", OTHER},
                 {"Hobby", NO_FIELD},
                 {"Home Address PO Box", ADDRESS},
                 {"Initials", NAME_FORM},
                 {"Internet Free Busy", NO_FIELD},
                 {"Keywords", NO_FIELD},
                 {"Language", NO_FIELD},
                 {"Location", NO_FIELD},
                 {"Manager's Name", PERSON},
                 {"Mileage", NO_FIELD},
                 {"Notes", NOTE},
                 {"Office Location", OFFICE},
                 {"Organizational ID Number", OTHER},
                 {"Other Address PO Box", ADDRESS},
                 {"Priority", NO_FIELD},
                 {"Private", NO_FIELD},
                 {"Profession", JOB_TITLE},
                 {"Referred By", PERSON},
                 {"Sensitivity", NO_FIELD},
                 {"Spouse", PERSON},
                 {"User 1", NO_FIELD},
                 {"Web Page", WEBSITE}});
}

// Much of this repeats the desktop list and must agree with it, "Title" as a prefix included. New
// are the readings "Given Yomi", "Surname Yomi" and "Company Yomi", which must stay out of the
// name and organization fields. "IMAddress", written as one word, is a messenger and neither an
// e-mail nor a postal address. "Web Page" and "Personal Web Page" both feed the website.
TEST(export_layouts, outlook_com) {
  expect_layout({{"First Name", FIRST},
                 {"Middle Name", MIDDLE_NAME},
                 {"Last Name", LAST},
                 {"Title", PREFIX},
                 {"Suffix", SUFFIX},
                 {"Nickname", NICKNAME},
                 {"Given Yomi", PHONETIC},
                 {"Surname Yomi", PHONETIC},
                 {"E-mail Address", EMAIL},
                 {"E-mail 2 Address", EMAIL},
                 {"E-mail 3 Address", EMAIL},
                 {"Home Phone", PHONE},
                 {"Business Phone 2", PHONE},
                 {"Mobile Phone", PHONE},
                 {"Car Phone", PHONE},
                 {"Pager", PHONE},
                 {"Business Fax", PHONE},
                 {"Company Main Phone", PHONE},
                 {"Callback", PHONE},
                 {"Radio Phone", PHONE},
                 {"Telex", PHONE},
                 {"TTY/TDD Phone", PHONE},
                 {"IMAddress", MESSENGER},
                 {"Job Title", JOB_TITLE},
                 {"Department", DEPARTMENT},
                 {"Company", ORG},
                 {"Office Location", OFFICE},
                 {"Manager's Name", PERSON},
                 {"Assistant's Name", PERSON},
                 {"Assistant's Phone", PHONE},
                 {"Company Yomi", PHONETIC},
                 {"Business Street", ADDRESS},
                 {"Home Postal Code", ADDRESS},
                 {"Other Country/Region", ADDRESS},
                 {"Personal Web Page", WEBSITE},
                 {"Spouse", PERSON},
                 {"Schools", NO_FIELD},
                 {"Web Page", WEBSITE},
                 {"Birthday", BIRTHDAY},
                 {"Anniversary", NO_FIELD},
                 {"Notes", NOTE}});
}

// The group stands in brackets after the part, as in "Улица (раб. адрес)", or before it, as in
// "Рабочий телефон". "Адрес эл. почты" begins with the word for an address but is an e-mail, and
// its number may stand in the middle: "Адрес 2 эл. почты".
TEST(export_layouts, outlook_desktop_russian) {
  // "Имя" is the first name only when it stands alone; with "помощника" or "руководителя" it names
  // another person, and "Краткое имя эл. почты" describes an e-mail. In the same way "Организация"
  // is the organization, "Код организации" an identity number and "Основной телефон организации" a
  // phone. Rows with a kind also send Cyrillic capitals through text::to_lower.
  expect_layout({{"Обращение", PREFIX},
                 {"Имя", FIRST},
                 {"Отчество", MIDDLE_NAME},
                 {"Фамилия", LAST},
                 {"Суффикс", SUFFIX},
                 {"Организация", ORG},
                 {"Отдел", DEPARTMENT},
                 {"Должность", JOB_TITLE},
                 {"Улица (раб. адрес)", ADDRESS},
                 {"Город (раб. адрес)", ADDRESS},
                 {"Область (раб. адрес)", ADDRESS},
                 {"Индекс (раб. адрес)", ADDRESS},
                 {"Страна или регион (раб. адрес)", ADDRESS},
                 {"Улица (дом. адрес)", ADDRESS},
                 {"Почтовый код (дом. адрес)", ADDRESS},
                 {"Почтовый ящик (другой адрес)", ADDRESS},
                 {"Телефон помощника", PHONE},
                 {"Рабочий факс", PHONE},
                 {"Рабочий телефон", PHONE},
                 {"Телефон раб. 2", PHONE},
                 {"Обратный вызов", PHONE},
                 {"Телефон в машине", PHONE},
                 {"Основной телефон организации", PHONE},
                 {"Домашний факс", PHONE},
                 {"Домашний телефон", PHONE},
                 {"ISDN", PHONE},
                 {"Телефон переносной", PHONE},
                 {"Другой факс", PHONE},
                 {"Пейджер", PHONE},
                 {"Основной телефон", PHONE},
                 {"Радиотелефон", PHONE},
                 {"Телетайп/телефон с титрами", PHONE},
                 {"Телекс", PHONE},
                 {"Адрес эл. почты", EMAIL},
                 {"Тип эл. почты", DETAIL},
                 {"Краткое имя эл. почты", DETAIL},
                 {"Адрес 2 эл. почты", EMAIL},
                 {"Тип 2 эл. почты", DETAIL},
                 {"Краткое имя 2 эл. почты", DETAIL},
                 {"Имя помощника", PERSON},
                 {"Имя руководителя", PERSON},
                 {"Супруг(а)", PERSON},
                 {"Дети", PERSON},
                 {"Инициалы", NAME_FORM},
                 {"Код организации", OTHER},
                 {"Личный код", OTHER},
                 {"Профессия", JOB_TITLE},
                 {"Расположение комнаты", OFFICE},
                 {"Веб-страница", WEBSITE},
                 {"День рождения", BIRTHDAY},
                 {"Заметки", NOTE},
                 {"Категории", NO_FIELD},
                 {"Пользователь 1", NO_FIELD}});
}

// A place word such as "privat" or "geschäftlich" follows the part it belongs to. Alone, "Privat"
// is a different column and gives no field, while "Telefon privat" is a phone and "Straße privat"
// an address. "Ort" needs no such word to be an address. "Weitere" does not decide anything by
// itself: "Weitere Vornamen" is the middle name, "Weitere Postleitzahl" an address and "Weiteres
// Fax" a phone.
TEST(export_layouts, outlook_desktop_german) {
  // "Organisations-Nr." and "Regierungs-Nr." are identity numbers, so neither the stem of
  // "Organisation" nor the abbreviation for a number may lead to a field. "Telefon Firma" is a
  // phone although "Firma" alone is the organization. The e-mail columns come with hyphens and
  // with colons, "E-Mail-Adresse" beside "E-Mail 2: Adresse", and both forms must give an e-mail.
  expect_layout({{"Anrede", PREFIX},
                 {"Vorname", FIRST},
                 {"Weitere Vornamen", MIDDLE_NAME},
                 {"Nachname", LAST},
                 {"Suffix", SUFFIX},
                 {"Firma", ORG},
                 {"Abteilung", DEPARTMENT},
                 {"Position", JOB_TITLE},
                 {"Straße geschäftlich", ADDRESS},
                 {"Straße geschäftlich 2", ADDRESS},
                 {"Ort geschäftlich", ADDRESS},
                 {"Region geschäftlich", ADDRESS},
                 {"Postleitzahl geschäftlich", ADDRESS},
                 {"Land/Region geschäftlich", ADDRESS},
                 {"Straße privat", ADDRESS},
                 {"Bundesland/Kanton privat", ADDRESS},
                 {"Weiterer Ort", ADDRESS},
                 {"Weitere Postleitzahl", ADDRESS},
                 {"Weiteres/r Land/Region", ADDRESS},
                 {"Telefon Assistent", PHONE},
                 {"Fax geschäftlich", PHONE},
                 {"Telefon geschäftlich", PHONE},
                 {"Telefon geschäftlich 2", PHONE},
                 {"Rückmeldung", PHONE},
                 {"Autotelefon", PHONE},
                 {"Telefon Firma", PHONE},
                 {"Fax privat", PHONE},
                 {"Telefon privat", PHONE},
                 {"ISDN", PHONE},
                 {"Mobiltelefon", PHONE},
                 {"Weiteres Fax", PHONE},
                 {"Weiteres Telefon", PHONE},
                 {"Pager", PHONE},
                 {"Haupttelefon", PHONE},
                 {"Mobiltelefon 2", PHONE},
                 {"Telefon für Hörbehinderte", PHONE},
                 {"Telex", PHONE},
                 {"Beruf", JOB_TITLE},
                 {"Büro", OFFICE},
                 {"E-Mail-Adresse", EMAIL},
                 {"E-Mail-Typ", DETAIL},
                 {"E-Mail: Angezeigter Name", DETAIL},
                 {"E-Mail 2: Adresse", EMAIL},
                 {"E-Mail 2: Typ", DETAIL},
                 {"E-Mail 3: Angezeigter Name", DETAIL},
                 {"Empfohlen von", PERSON},
                 {"Geburtstag", BIRTHDAY},
                 {"Initialen", NAME_FORM},
                 {"Kinder", PERSON},
                 {"Name Assistent", PERSON},
                 {"Name des/der Vorgesetzten", PERSON},
                 {"Notizen", NOTE},
                 {"Organisations-Nr.", OTHER},
                 {"Ort", ADDRESS},
                 {"Partner", PERSON},
                 {"Postfach geschäftlich", ADDRESS},
                 {"Privat", NO_FIELD},
                 {"Regierungs-Nr.", OTHER},
                 {"Webseite", WEBSITE},
                 {"Kategorien", NO_FIELD}});
}

// "Particular" alone is the home phone here, unlike the German "Privat", so bare place words
// cannot share one rule across languages. "Nombre" is the first name and "Segundo nombre" the
// middle name, but "Nombre del ayudante" and "Nombre del director" are other people, and "Nombre
// para mostrar del correo electrónico" describes an e-mail.
TEST(export_layouts, outlook_desktop_spanish) {
  // Two headers start with "Número de" and end with "de la organización": the switchboard number
  // is a phone, the identification number is not. The linking word varies too, "Calle del trabajo"
  // beside "Ciudad de trabajo", and both are addresses. Accented letters such as those in "Móvil"
  // and "Télex" are part of the headers and must not prevent a match.
  expect_layout({{"Tratamiento", PREFIX},
                 {"Nombre", FIRST},
                 {"Segundo nombre", MIDDLE_NAME},
                 {"Apellidos", LAST},
                 {"Sufijo", SUFFIX},
                 {"Organización", ORG},
                 {"Departamento", DEPARTMENT},
                 {"Puesto", JOB_TITLE},
                 {"Calle del trabajo", ADDRESS},
                 {"Ciudad de trabajo", ADDRESS},
                 {"Provincia o estado de trabajo", ADDRESS},
                 {"Código postal del trabajo", ADDRESS},
                 {"País o región del trabajo", ADDRESS},
                 {"Calle del domicilio 2", ADDRESS},
                 {"Otro código postal", ADDRESS},
                 {"Teléfono del ayudante", PHONE},
                 {"Fax del trabajo", PHONE},
                 {"Teléfono del trabajo", PHONE},
                 {"Devolución de llamada", PHONE},
                 {"Teléfono del automóvil", PHONE},
                 {"Número de centralita de la organización", PHONE},
                 {"Fax particular", PHONE},
                 {"Particular", PHONE},
                 {"Teléfono particular 2", PHONE},
                 {"RDSI", PHONE},
                 {"Móvil", PHONE},
                 {"Otro fax", PHONE},
                 {"Otro teléfono", PHONE},
                 {"Localizador", PHONE},
                 {"Teléfono principal", PHONE},
                 {"Radioteléfono", PHONE},
                 {"Número de teletipo", PHONE},
                 {"Télex", PHONE},
                 {"Nombre del ayudante", PERSON},
                 {"Cumpleaños", BIRTHDAY},
                 {"Dirección de correo electrónico", EMAIL},
                 {"Tipo de correo electrónico", DETAIL},
                 {"Nombre para mostrar del correo electrónico", DETAIL},
                 {"Dirección de correo electrónico 2", EMAIL},
                 {"Nombre del director", PERSON},
                 {"Cónyuge", PERSON},
                 {"Hijos", PERSON},
                 {"Notas", NOTE},
                 {"Página Web", WEBSITE},
                 {"Profesión", JOB_TITLE},
                 {"Ubicación de la oficina", OFFICE},
                 {"Iniciales", NAME_FORM},
                 {"Número de identificación de la organización", OTHER},
                 {"Categorías", NO_FIELD}});
}

// Three languages share one list because headers are judged one at a time. "Display Name" is the
// full name here, while Outlook's "E-mail Display Name" is only a detail, so the longer header
// must not be reduced to the shorter one. The year, month and day of birth come in separate
// columns, and each one listed is expected to map to the birthday.
TEST(export_layouts, thunderbird_english_german_russian) {
  // A number at the end is ignored where the header is otherwise known: "Web Page 1", "Webseite 1"
  // and "Веб-страница 1" are all websites. Custom columns give no field in any of the three
  // languages. "Интернет-пейджер" is a messenger although "Номер пейджера" is a phone, and "Имя в
  // чате" is a chat name and not the first name.
  expect_layout({// English
                 {"First Name", FIRST},
                 {"Last Name", LAST},
                 {"Display Name", FULL},
                 {"Nickname", NICKNAME},
                 {"Primary Email", EMAIL},
                 {"Secondary Email", EMAIL},
                 {"Screen Name", MESSENGER},
                 {"Work Phone", PHONE},
                 {"Home Phone", PHONE},
                 {"Fax Number", PHONE},
                 {"Pager Number", PHONE},
                 {"Mobile Number", PHONE},
                 {"Home Address", ADDRESS},
                 {"Home Address 2", ADDRESS},
                 {"Home City", ADDRESS},
                 {"Home State", ADDRESS},
                 {"Home ZipCode", ADDRESS},
                 {"Home Country", ADDRESS},
                 {"Work Address", ADDRESS},
                 {"Work ZipCode", ADDRESS},
                 {"Job Title", JOB_TITLE},
                 {"Department", DEPARTMENT},
                 {"Organization", ORG},
                 {"Web Page 1", WEBSITE},
                 {"Web Page 2", WEBSITE},
                 {"Birth Year", BIRTHDAY},
                 {"Birth Month", BIRTHDAY},
                 {"Birth Day", BIRTHDAY},
                 {"Custom 1", NO_FIELD},
                 {"Notes", NOTE},
                 // German
                 {"Vorname", FIRST},
                 {"Nachname", LAST},
                 {"Anzeigename", FULL},
                 {"Spitzname", NICKNAME},
                 {"Primäre E-Mail-Adresse", EMAIL},
                 {"Sekundäre E-Mail-Adresse", EMAIL},
                 {"Tel. dienstlich", PHONE},
                 {"Tel. privat", PHONE},
                 {"Fax-Nummer", PHONE},
                 {"Pager-Nummer", PHONE},
                 {"Mobil-Tel.-Nr.", PHONE},
                 {"Privat: Adresse", ADDRESS},
                 {"Privat: Ort", ADDRESS},
                 {"Privat: PLZ", ADDRESS},
                 {"Dienstlich: Land", ADDRESS},
                 {"Arbeitstitel", JOB_TITLE},
                 {"Abteilung", DEPARTMENT},
                 {"Organisation", ORG},
                 {"Webseite 1", WEBSITE},
                 {"Geburtsjahr", BIRTHDAY},
                 {"Geburtsmonat", BIRTHDAY},
                 {"Benutzerdef. 1", NO_FIELD},
                 {"Notizen", NOTE},
                 {"Messenger-Name", MESSENGER},
                 {"Chat-Name", MESSENGER},
                 // Russian
                 {"Имя", FIRST},
                 {"Фамилия", LAST},
                 {"Отображаемое имя", FULL},
                 {"Псевдоним", NICKNAME},
                 {"Адрес электронной почты", EMAIL},
                 {"Альтернативный адрес электронной почты", EMAIL},
                 {"Основной адрес эл. почты", EMAIL},
                 {"Рабочий телефон", PHONE},
                 {"Номер факса", PHONE},
                 {"Номер пейджера", PHONE},
                 {"Номер мобильного телефона", PHONE},
                 {"Адрес", ADDRESS},
                 {"Адрес 2", ADDRESS},
                 {"Город", ADDRESS},
                 {"Регион", ADDRESS},
                 {"Почтовый индекс", ADDRESS},
                 {"Страна (раб.)", ADDRESS},
                 {"Должность", JOB_TITLE},
                 {"Отдел", DEPARTMENT},
                 {"Организация", ORG},
                 {"Веб-страница 1", WEBSITE},
                 {"Год рождения", BIRTHDAY},
                 {"Прочее 1", NO_FIELD},
                 {"Заметки", NOTE},
                 {"Интернет-пейджер", MESSENGER},
                 {"Имя в чате", MESSENGER}});
}

// Underscores must count as word breaks, so that "first_name" equals "First Name". "phone_number"
// is a phone, while "is_main_phone_number" and "phone_number_type" contain the same words and only
// describe it; mapping them would put flags and type names among the phones. "Mobil" and
// "Мобильный" are phones by themselves, yet "Mobile email" is an e-mail, so the word for e-mail
// must win over the one for mobile. "Электронный адрес" is likewise an e-mail and not a postal
// address.
TEST(export_layouts, yandex_mail_ru_and_windows_live_mail) {
  expect_layout({// Yandex 360 contact lists, written with underscores
                 {"last_name", LAST},
                 {"first_name", FIRST},
                 {"middle_name", MIDDLE_NAME},
                 {"company", ORG},
                 {"address", ADDRESS},
                 {"department", DEPARTMENT},
                 {"phone_number", PHONE},
                 {"is_main_phone_number", DETAIL},
                 {"phone_number_type", DETAIL},
                 {"email", EMAIL},
                 // Russian address books
                 {"Электронная почта", EMAIL},
                 {"Эл. почта", EMAIL},
                 {"Электронный адрес", EMAIL},
                 {"Мобильный телефон", PHONE},
                 {"Мобильный", PHONE},
                 {"Сотовый", PHONE},
                 {"Mobil", PHONE},
                 {"Mobile email", EMAIL},
                 {"Ник", NICKNAME},
                 {"Никнейм", NICKNAME},
                 {"Компания", ORG},
                 {"Дата рождения", BIRTHDAY},
                 {"Сайт", WEBSITE},
                 {"Комментарий", NOTE},
                 {"Примечание", NOTE},
                 // Windows Live Mail
                 {"First Name", FIRST},
                 {"Last Name", LAST},
                 {"Middle Name", MIDDLE_NAME},
                 {"Name", FULL},
                 {"Nickname", NICKNAME},
                 {"E-mail Address", EMAIL},
                 {"Home Street", ADDRESS},
                 {"Home Phone", PHONE},
                 {"Home Fax", PHONE},
                 {"Mobile Phone", PHONE},
                 {"Personal Web Page", WEBSITE},
                 {"Business Web Page", WEBSITE},
                 {"Business Phone", PHONE},
                 {"Pager", PHONE},
                 {"Company", ORG},
                 {"Job Title", JOB_TITLE},
                 {"Office Location", OFFICE},
                 {"Notes", NOTE}});
}

// Covers extra spaces outside and inside, a typographic apostrophe, capitals with an underscore,
// and a no-break space. Trimming removes spaces only at the ends, so the last three reach
// known_column still in place and must be understood there. "Mailing Address" contains "mail" but
// is a postal address, which rules out finding e-mails by that piece of text.
TEST(export_layouts, loose_spelling_of_a_known_header) {
  expect_layout({{"  E-mail  2   Address ", EMAIL},
                 {"Assistant\u2019s Name", PERSON},
                 {"MIDDLE_NAME", MIDDLE_NAME},
                 {"Phonetic\u00A0First Name", PHONETIC},
                 {"Mailing Address", ADDRESS},
                 {"Home Address", ADDRESS}});
}

// A current Google export: the full name comes from the three name columns, no phonetic
// reading becomes a phone, and a birthday before 1800 is left out.
TEST(export_layouts, a_google_export_gives_the_contact_a_person_would_read) {
  // The adjacent literals join into two lines, a header and one contact, with 19 columns numbered
  // 0 to 18. The quoted "Mozart, W." contains a comma; if it were split there, each value after it
  // would move one column to the right.
  const std::string csv =
      "First Name,Middle Name,Last Name,Phonetic First Name,Phonetic Middle Name,Phonetic Last "
      "Name,"
      "Name Prefix,Name Suffix,Nickname,File As,Organization Name,Organization Title,"
      "Organization Department,Birthday,Notes,E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,"
      "Phone 1 - Value\n"
      "Wolfgang,Amadeus,Mozart,Volfgang,Amadeus,Motsart,Herr,,Wolfi,\"Mozart, W.\",Hofkapelle,"
      "Composer,Music,1756-01-27,,* Home,wolfgang@example.at,Mobile,+43 662 123456\n";
  auto table = read_table("contacts.csv", csv, 0, std::nullopt);
  // The table is used straight afterwards, so a failed read has to end the test here.
  ASSERT_TRUE(table) << table.error().message();
  EXPECT_TRUE(table->has_header);
  // Keys are column numbers from 0. Left out are the phonetic names (3 to 5), prefix, suffix,
  // nickname and "File As" (6 to 9), the department (12) and both labels (15 and 17). Comparing
  // the whole mapping means that a column mapped without need fails as surely as a missing one.
  const ColumnMapping want{{0, F::FirstName},     {1, F::MiddleName}, {2, F::LastName},
                           {10, F::Organization}, {11, F::Title},     {13, F::Birthday},
                           {14, F::Note},         {16, F::Email},     {18, F::Phone}};
  EXPECT_EQ(table->guessed_mapping, want);
  const MappingOutcome mapped = apply_mapping(table->rows, table->guessed_mapping);
  // One row also shows that the header line has not become a contact. It must hold before rows[0]
  // is read.
  ASSERT_EQ(mapped.rows.size(), 1u);
  const Contact& c = mapped.rows[0].contact;
  // Columns 0, 1 and 2 joined in order with single spaces. "Herr" from the prefix column and the
  // "File As" form take no part.
  EXPECT_EQ(c.full_name, "Wolfgang Amadeus Mozart");
  EXPECT_EQ(c.middle_name, "Amadeus");
  EXPECT_EQ(c.organization, "Hofkapelle");
  EXPECT_EQ(c.title, "Composer");
  // The early date is not kept as the contact's birthday, but the next check shows that its
  // original text stays available beside the contact.
  EXPECT_EQ(c.birthday, "");
  EXPECT_EQ(mapped.rows[0].birthday_text, "1756-01-27");
  // Exactly one phone, so no phonetic name was added. Its second member stays empty although the
  // row says "Mobile", because the label in column 17 is not mapped.
  EXPECT_EQ(c.phones(), (std::vector<PhoneEntry>{{"+43 662 123456", ""}}));
  EXPECT_EQ(c.emails(), (std::vector<std::string>{"wolfgang@example.at"}));
}

}  // namespace
}  // namespace lumaro
