/*
 * Maps the header of a contact table's column to the kind of data the column holds, using a fixed
 * table of header words in several languages. A header is first brought into a common form, in
 * which separators, numbers and apostrophes are alike however they were written, and is then tried
 * against the rows from the top until one fits. The order of the rows is therefore part of the
 * logic, and their words have to be spelled in that same common form. Nothing is kept between
 * calls: the table is constant, and the rewritten header lives only as long as one lookup. A
 * header that fits no row gives an empty result, not a default kind.
 */
#include "engine/known_headers.hpp"

#include <string>

#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

using K = ColumnKind;

// How the words of a row are held against a header. The strict forms suit words too short or too
// general to search for: "web" and "title" count only as the whole header, while a long word such
// as "postleitzahl" can be looked for anywhere in it.
enum class Match { Is, Contains, StartsWith, EndsWith };

// One row of the table. The words are a view of a string literal, which lives as long as the
// program, so the table can be constexpr and needs no set-up at run time. A row is only ever
// compared with the output of loosened, so words holding an underscore, a digit or two spaces in a
// row could never match: a row for "phone 2" has to say "phone #".
struct HeaderRule {
  // Decides how blanks at the edge of the words act: in " type" or "tel " the blank stands for a
  // word boundary, as the other forms have no notion of words.
  Match match;
  std::string_view words;  // lower case, digit runs written as "#"
  // The answer when the row matches. Other is an answer too: it ends the search, so "government id
  // number" comes back as Other and not as an empty result.
  ColumnKind kind;
};

// The headers of Google Contacts (both layouts), Outlook (English, Russian, German, Spanish),
// Outlook.com, Thunderbird (English, German, Russian), Yandex, Mail.ru and Windows Live Mail.
// The rows run in order and the first match decides, so a row comes before every row whose
// words it also holds: "Assistant's Name" is a person before "name" can make it a name,
// "Phonetic First Name" a reading before "phone" can make it a phone.
constexpr HeaderRule RULES[] = {
    // Whole headers, also when written "first_name".
    {Match::Is, "first name", K::GivenName},
    {Match::Is, "given name", K::GivenName},
    {Match::Is, "last name", K::FamilyName},
    {Match::Is, "family name", K::FamilyName},
    {Match::Is, "full name", K::FullName},
    // Whole headers whose words would mislead the rows further down.
    {Match::Is, "title", K::NamePrefix},  // Outlook's "Title" holds "Mr." or "Dr."
    {Match::Is, "anrede", K::NamePrefix},
    {Match::Is, "обращение", K::NamePrefix},
    {Match::Is, "tratamiento", K::NamePrefix},
    {Match::Is, "titel", K::NamePrefix},
    {Match::Is, "prefix", K::NamePrefix},
    {Match::Is, "suffix", K::NameSuffix},
    {Match::Is, "суффикс", K::NameSuffix},
    {Match::Is, "sufijo", K::NameSuffix},
    {Match::Is, "namenszusatz", K::NameSuffix},
    {Match::Is, "отчество", K::MiddleName},
    {Match::Is, "ник", K::Nickname},
    {Match::Is, "псевдоним", K::Nickname},
    {Match::Is, "apodo", K::Nickname},
    {Match::Is, "children", K::OtherPerson},
    {Match::Is, "kinder", K::OtherPerson},
    {Match::Is, "дети", K::OtherPerson},
    {Match::Is, "hijos", K::OtherPerson},
    {Match::Is, "partner", K::OtherPerson},
    {Match::Is, "руководитель", K::OtherPerson},
    {Match::Is, "помощник", K::OtherPerson},
    {Match::Is, "рекомендовал", K::OtherPerson},
    {Match::Is, "position", K::JobTitle},
    {Match::Is, "puesto", K::JobTitle},
    {Match::Is, "cargo", K::JobTitle},
    {Match::Is, "beruf", K::JobTitle},
    {Match::Is, "organization title", K::JobTitle},
    {Match::Is, "organization # - title", K::JobTitle},
    {Match::Is, "отдел", K::Department},
    {Match::Is, "office", K::Office},
    {Match::Is, "büro", K::Office},
    {Match::Is, "oficina", K::Office},
    {Match::Is, "organization # - location", K::Office},
    {Match::Is, "organization # - symbol", K::Other},
    {Match::Is, "particular", K::Phone},  // Spanish Outlook's home phone
    {Match::Is, "tel", K::Phone},
    {Match::Is, "tty", K::Phone},
    {Match::Is, "tdd", K::Phone},
    {Match::Is, "organización", K::Organization},
    {Match::Is, "organizacion", K::Organization},
    {Match::Is, "compañía", K::Organization},
    {Match::Is, "compania", K::Organization},
    {Match::Is, "nota", K::Note},
    {Match::Is, "примечание", K::Note},
    {Match::Is, "примечания", K::Note},
    {Match::Is, "url", K::Website},
    {Match::Is, "web", K::Website},
    {Match::Is, "dob", K::Birthday},
    {Match::Is, "is main phone number", K::ValueDetail},
    {Match::Is, "im # - value", K::Messenger},
    {Match::Is, "im # - service", K::ValueDetail},

    // Readings of a name or an organisation ("Phonetic First Name", "Company Yomi").
    {Match::Contains, "phonetic", K::Phonetic},
    {Match::Contains, "yomi", K::Phonetic},
    {Match::Contains, "фонетич", K::Phonetic},
    {Match::Contains, "phonetisch", K::Phonetic},
    {Match::Contains, "fonétic", K::Phonetic},

    // The type, label or display form beside a value ("E-mail Type", "E-Mail 2: Typ",
    // "Тип эл. почты", "E-mail Display Name").
    {Match::EndsWith, " type", K::ValueDetail},
    {Match::EndsWith, " typ", K::ValueDetail},
    {Match::EndsWith, "-typ", K::ValueDetail},
    {Match::EndsWith, " label", K::ValueDetail},
    {Match::EndsWith, " tipo", K::ValueDetail},
    {Match::EndsWith, " тип", K::ValueDetail},
    {Match::EndsWith, " метка", K::ValueDetail},
    {Match::EndsWith, " ярлык", K::ValueDetail},
    {Match::StartsWith, "тип ", K::ValueDetail},
    {Match::StartsWith, "tipo ", K::ValueDetail},
    {Match::Contains, "phone number type", K::ValueDetail},
    {Match::Contains, "e-mail display name", K::ValueDetail},
    {Match::Contains, "email display name", K::ValueDetail},
    {Match::Contains, "e-mail # display name", K::ValueDetail},
    {Match::Contains, "email # display name", K::ValueDetail},
    {Match::Contains, "angezeigter name", K::ValueDetail},
    {Match::Contains, "краткое имя", K::ValueDetail},
    {Match::Contains, "nombre para mostrar del correo", K::ValueDetail},
    {Match::Contains, "nombre mostrado del correo", K::ValueDetail},

    // Screen names and messenger addresses.
    {Match::Contains, "screen name", K::Messenger},
    {Match::Contains, "chat-name", K::Messenger},
    {Match::Contains, "chat name", K::Messenger},
    {Match::Contains, "messenger-name", K::Messenger},
    {Match::Contains, "имя в чате", K::Messenger},
    {Match::Contains, "интернет-пейджер", K::Messenger},
    {Match::Contains, "imaddress", K::Messenger},
    {Match::Contains, "im address", K::Messenger},

    // People other than the contact: their names are not the contact's.
    {Match::Contains, "assistant's name", K::OtherPerson},
    {Match::Contains, "assistant name", K::OtherPerson},
    {Match::Contains, "manager's name", K::OtherPerson},
    {Match::Contains, "manager name", K::OtherPerson},
    {Match::Contains, "name des assistenten", K::OtherPerson},
    {Match::Contains, "name assistent", K::OtherPerson},
    {Match::Contains, "vorgesetzte", K::OtherPerson},
    {Match::Contains, "имя помощника", K::OtherPerson},
    {Match::Contains, "имя ассистента", K::OtherPerson},
    {Match::Contains, "имя руководителя", K::OtherPerson},
    {Match::Contains, "nombre del ayudante", K::OtherPerson},
    {Match::Contains, "nombre del asistente", K::OtherPerson},
    {Match::Contains, "nombre del director", K::OtherPerson},
    {Match::Contains, "nombre del jefe", K::OtherPerson},
    {Match::Contains, "spouse", K::OtherPerson},
    {Match::Contains, "супруг", K::OtherPerson},
    {Match::Contains, "cónyuge", K::OtherPerson},
    {Match::Contains, "conyuge", K::OtherPerson},
    {Match::Contains, "ehepartner", K::OtherPerson},
    {Match::Contains, "referred by", K::OtherPerson},
    {Match::Contains, "empfohlen von", K::OtherPerson},
    {Match::Contains, "remitido por", K::OtherPerson},
    {Match::Contains, "relation", K::OtherPerson},

    // Parts and forms of the contact's own name that are neither given, family nor full name.
    {Match::Contains, "middle name", K::MiddleName},
    {Match::Contains, "additional name", K::MiddleName},
    {Match::Contains, "second name", K::MiddleName},
    {Match::Contains, "weitere vornamen", K::MiddleName},
    {Match::Contains, "zweiter vorname", K::MiddleName},
    {Match::Contains, "segundo nombre", K::MiddleName},
    {Match::Contains, "второе имя", K::MiddleName},
    {Match::Contains, "name prefix", K::NamePrefix},
    {Match::Contains, "name suffix", K::NameSuffix},
    {Match::Contains, "nickname", K::Nickname},
    {Match::Contains, "nick name", K::Nickname},
    {Match::Contains, "spitzname", K::Nickname},
    {Match::Contains, "sobrenombre", K::Nickname},
    {Match::Contains, "никнейм", K::Nickname},
    {Match::Contains, "прозвище", K::Nickname},
    {Match::Contains, "short name", K::OtherNameForm},
    {Match::Contains, "maiden name", K::OtherNameForm},
    {Match::Contains, "initials", K::OtherNameForm},
    {Match::Contains, "initialen", K::OtherNameForm},
    {Match::Contains, "iniciales", K::OtherNameForm},
    {Match::Contains, "инициалы", K::OtherNameForm},
    {Match::Contains, "mädchenname", K::OtherNameForm},
    {Match::Contains, "geburtsname", K::OtherNameForm},
    {Match::Contains, "девичья фамилия", K::OtherNameForm},
    {Match::Contains, "nombre de soltera", K::OtherNameForm},
    {Match::Contains, "file as", K::OtherNameForm},
    {Match::Contains, "speichern unter", K::OtherNameForm},
    {Match::Contains, "сохранить как", K::OtherNameForm},
    {Match::Contains, "archivar como", K::OtherNameForm},

    // A display name is the contact's whole name.
    {Match::Contains, "display name", K::FullName},
    {Match::Contains, "anzeigename", K::FullName},
    {Match::Contains, "отображаемое имя", K::FullName},
    {Match::Contains, "nombre para mostrar", K::FullName},
    {Match::Contains, "nombre mostrado", K::FullName},

    // Work: job title, department, office.
    {Match::Contains, "job title", K::JobTitle},
    {Match::Contains, "jobtitle", K::JobTitle},
    {Match::Contains, "job description", K::JobTitle},
    {Match::Contains, "arbeitstitel", K::JobTitle},
    {Match::Contains, "occupation", K::JobTitle},
    {Match::Contains, "profession", K::JobTitle},
    {Match::Contains, "profesión", K::JobTitle},
    {Match::Contains, "должность", K::JobTitle},
    {Match::Contains, "профессия", K::JobTitle},
    {Match::Contains, "department", K::Department},
    {Match::Contains, "abteilung", K::Department},
    {Match::Contains, "departamento", K::Department},
    {Match::Contains, "подразделение", K::Department},
    {Match::Contains, "office location", K::Office},
    {Match::Contains, "ubicación de la oficina", K::Office},
    {Match::Contains, "расположение комнаты", K::Office},

    // Identifiers that would otherwise read as an organisation.
    {Match::Contains, "id number", K::Other},
    {Match::Contains, "organisations-nr.", K::Other},
    {Match::Contains, "regierungs-nr.", K::Other},
    {Match::Contains, "код организации", K::Other},
    {Match::Contains, "личный код", K::Other},
    {Match::Contains, "número de id", K::Other},
    {Match::Contains, "número de identificación", K::Other},

    // E-mail in Russian words ("Адрес эл. почты"), before "адрес" makes it an address.
    {Match::Contains, "эл. почт", K::Email},
    {Match::Contains, "эл.почт", K::Email},
    {Match::Contains, "электронная почта", K::Email},
    {Match::Contains, "электронной почты", K::Email},
    {Match::Contains, "электронный адрес", K::Email},

    // Every kind of number is a phone: fax, pager, callback, ISDN, telex, TTY, radio, car.
    {Match::Contains, "fax", K::Phone},
    {Match::Contains, "факс", K::Phone},
    {Match::Contains, "pager", K::Phone},
    {Match::Contains, "пейджер", K::Phone},
    {Match::Contains, "callback", K::Phone},
    {Match::Contains, "call back", K::Phone},
    {Match::Contains, "обратный вызов", K::Phone},
    {Match::Contains, "rückmeldung", K::Phone},
    {Match::Contains, "devolución de llamada", K::Phone},
    {Match::Contains, "isdn", K::Phone},
    {Match::Contains, "rdsi", K::Phone},
    {Match::Contains, "telex", K::Phone},
    {Match::Contains, "télex", K::Phone},
    {Match::Contains, "телекс", K::Phone},
    {Match::Contains, "tty/tdd", K::Phone},
    {Match::Contains, "телетайп", K::Phone},
    {Match::Contains, "teletipo", K::Phone},
    {Match::Contains, "localizador", K::Phone},
    {Match::Contains, "centralita", K::Phone},
    {Match::Contains, "móvil", K::Phone},
    {Match::Contains, "movil", K::Phone},
    {Match::Contains, "celular", K::Phone},
    {Match::Contains, "cellular", K::Phone},
    {Match::Contains, "teléfono", K::Phone},
    {Match::Contains, "telefono", K::Phone},
    {Match::StartsWith, "tel.", K::Phone},
    {Match::StartsWith, "tel ", K::Phone},
    {Match::Contains, "-tel.", K::Phone},

    // The other e-mail words come after the phones, as "telefono/email" names a phone first.
    {Match::Contains, "correo electr", K::Email},
    {Match::Contains, "e-mail", K::Email},
    {Match::Contains, "email", K::Email},
    // "Mobil", "Мобильный" and "Сотовый" alone name a phone; "Mobile email" was taken above.
    {Match::Contains, "mobil", K::Phone},
    {Match::Contains, "мобильн", K::Phone},
    {Match::Contains, "сотов", K::Phone},

    {Match::Contains, "compañía", K::Organization},
    {Match::Contains, "organización", K::Organization},

    // Websites, before the address words ("Web address", "Веб-адрес").
    {Match::Contains, "web page", K::Website},
    {Match::Contains, "webpage", K::Website},
    {Match::Contains, "website", K::Website},
    {Match::Contains, "web site", K::Website},
    {Match::Contains, "web address", K::Website},
    {Match::Contains, "webseite", K::Website},
    {Match::Contains, "homepage", K::Website},
    {Match::Contains, "home page", K::Website},
    {Match::Contains, "веб-", K::Website},
    {Match::Contains, "сайт", K::Website},
    {Match::Contains, "página web", K::Website},
    {Match::Contains, "pagina web", K::Website},
    {Match::Contains, "sitio web", K::Website},

    // Postal addresses and their parts; an e-mail address was taken above.
    {Match::Contains, "address", K::Address},
    {Match::Contains, "mailing", K::Address},
    {Match::Contains, "street", K::Address},
    {Match::Contains, "city", K::Address},
    {Match::Contains, "postal code", K::Address},
    {Match::Contains, "zipcode", K::Address},
    {Match::Contains, "zip code", K::Address},
    {Match::Contains, "po box", K::Address},
    {Match::Contains, "country", K::Address},
    {Match::EndsWith, " state", K::Address},
    {Match::EndsWith, " region", K::Address},
    {Match::Is, "state", K::Address},
    {Match::Is, "region", K::Address},
    {Match::Is, "zip", K::Address},
    {Match::Contains, "adresse", K::Address},
    {Match::Contains, "anschrift", K::Address},
    {Match::Contains, "straße", K::Address},
    {Match::Contains, "strasse", K::Address},
    {Match::Contains, "postleitzahl", K::Address},
    {Match::Contains, "postfach", K::Address},
    {Match::Contains, "bundesland", K::Address},
    {Match::Contains, "land/region", K::Address},
    {Match::StartsWith, "privat: ", K::Address},
    {Match::StartsWith, "dienstlich: ", K::Address},
    {Match::StartsWith, "ort ", K::Address},
    {Match::EndsWith, " ort", K::Address},
    {Match::StartsWith, "region ", K::Address},
    {Match::Is, "ort", K::Address},
    {Match::Is, "plz", K::Address},
    {Match::Contains, "адрес", K::Address},
    {Match::Contains, "улица", K::Address},
    {Match::Contains, "город", K::Address},
    {Match::Contains, "индекс", K::Address},
    {Match::Contains, "почтовый ящик", K::Address},
    {Match::Contains, "почтовый код", K::Address},
    {Match::Contains, "страна", K::Address},
    {Match::Contains, "регион", K::Address},
    {Match::Contains, "область", K::Address},
    {Match::Contains, "dirección", K::Address},
    {Match::Contains, "direccion", K::Address},
    {Match::Contains, "domicilio", K::Address},
    {Match::Contains, "calle", K::Address},
    {Match::Contains, "ciudad", K::Address},
    {Match::Contains, "provincia", K::Address},
    {Match::Contains, "código postal", K::Address},
    {Match::Contains, "apartado postal", K::Address},
    {Match::Contains, "país", K::Address},

    // Birthdays, whole or by part (Thunderbird writes year, month and day apart).
    {Match::Contains, "birth", K::Birthday},
    {Match::Contains, "geburts", K::Birthday},
    {Match::Contains, "рождени", K::Birthday},
    {Match::Contains, "cumpleaños", K::Birthday},
    {Match::Contains, "nacimiento", K::Birthday},

    {Match::Contains, "notas", K::Note},
    {Match::Contains, "примечани", K::Note},
};

// Tests one row against a header already passed through loosened. The comparison is byte by byte,
// with no folding of case or accents, which is why the table lists "móvil" and "movil", or
// "straße" and "strasse", as separate rows.
bool matches(const HeaderRule& rule, std::string_view h) {
  switch (rule.match) {
    case Match::Is:
      // The whole header has to be equal, so "title" is taken here as a name prefix, while "job
      // title" passes on to the job title row further down.
      return h == rule.words;
    case Match::Contains:
      // The words may also lie inside a longer word: "birth" finds both "birthday" and "date of
      // birth", and "mobil" finds "mobile". A short word added with this form reaches further than
      // it seems, and takes headers away from every row below it.
      return h.find(rule.words) != std::string_view::npos;
    case Match::StartsWith:
      // With "tel " the blank keeps "telegram" out and lets "tel home" in. The bare "tel" cannot
      // match here, since a header never ends in a blank once loosened, so it has an Is row of its
      // own.
      return h.starts_with(rule.words);
    case Match::EndsWith:
      // With " ort" the blank keeps "support" from being read as a place. A header that is just
      // "ort" has no blank before it and needs its own Is row, as "state" and "region" do beside "
      // state" and " region".
      return h.ends_with(rule.words);
  }
  // The compiler does not take the four cases as covering every value of the enum, so the function
  // needs a return here. A new Match value without a case of its own would end up here, and its
  // rows would never match.
  return false;
}

// A plain range test, which unlike std::isdigit depends on no locale and is defined for negative
// char values. Every byte of a multi-byte UTF-8 character is 0x80 or above and so fails it, which
// lets loosened step over a digit run byte by byte without decoding.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Digit runs become "#", "_" and every run of white space one space, and the typographic
// apostrophe the plain one, so that numbered and machine-written variants of a header meet.
std::string loosened(std::string_view lowered) {
  std::string out;
  // The result is never longer than the input: a character keeps its bytes or shrinks, a digit run
  // shrinks to one byte, and each space written stands for at least one separator that was read.
  // One allocation is therefore enough.
  out.reserve(lowered.size());
  // Set while a separator has been read but not yet written. Holding it back until another
  // character follows is what trims both ends and merges runs: "_first__ name " becomes "first
  // name".
  bool space = false;
  // There is no step in the loop header because the body moves pos itself, by one character or by
  // a whole digit run.
  for (std::size_t pos = 0; pos < lowered.size();) {
    // Kept because decoding moves pos on, and the bytes of the character are needed again when it
    // is copied.
    const std::size_t start = pos;
    // Where char is signed, the lead byte of a Cyrillic or accented letter is negative and would
    // pass the test below 0x80 as ASCII, hence the cast.
    const auto byte = static_cast<unsigned char>(lowered[pos]);
    // ASCII, the common case, is taken directly. Anything else is decoded, and the loop relies on
    // next_scalar moving pos past the character it returns.
    const char32_t c = byte < 0x80 ? lowered[pos++] : text::next_scalar(lowered, pos);
    if (c == '_' || text::is_white_space(c)) {
      // With nothing written yet the separator is leading and is forgotten, so Is and StartsWith
      // rows meet the first real character.
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    // The range is checked before the cast because the cast keeps only the low byte: Cyrillic "а"
    // is U+0430, whose low byte 0x30 is the digit "0", and it would otherwise turn into "#".
    if (c < 0x80 && is_ascii_digit(static_cast<char>(c))) {
      while (pos < lowered.size() && is_ascii_digit(lowered[pos])) ++pos;
      // The first digit was consumed by the decoding step and the rest by the loop, so "phone 12"
      // and "phone 2" both give "phone #". Digits split by any other character count as separate
      // runs: "1.5" gives "#.#".
      out.push_back('#');
    } else if (c == U'\u2019') {
      // The table writes "assistant's name" with the plain apostrophe, so a header with the curly
      // one would miss that row without this.
      out.push_back('\'');
    } else {
      // The bytes are copied as they stood in the input, so the character needs no encoding back
      // from c.
      out.append(lowered.substr(start, pos - start));
    }
  }
  // A separator still pending is dropped here, so "phone_" ends as "phone", and a header of
  // nothing but blanks and underscores comes out empty.
  return out;
}

}  // namespace

// The header must already be in lower case, since neither loosened nor the comparison changes
// case: "Full Name" would miss the row "full name". An empty header gives an empty result, as no
// row has empty words.
std::optional<ColumnKind> known_column(std::string_view lowered) {
  // Done once, ahead of the loop, as every row is compared with the same form. For example "e-mail
  // 2 - type" becomes "e-mail # - type", which the row " type" takes as a value detail before
  // "e-mail" can make it an address.
  const std::string h = loosened(lowered);
  for (const HeaderRule& rule : RULES) {
    // Stopping at the first hit is what gives the order its meaning: "geburtsname" stops at the
    // row for other name forms and never reaches "geburts", which would make it a birthday. The
    // kind is returned by value, so the result does not depend on h.
    if (matches(rule, h)) return rule.kind;
  }
  // Empty means only that the table has no row for the header. Plain ones such as "phone" or
  // "name" end here as well, so a caller must not take the empty result for a column without use.
  return std::nullopt;
}

}  // namespace lumaro
