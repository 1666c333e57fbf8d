#include "engine/mapping.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

#include "engine/cell_values.hpp"
#include "engine/error.hpp"
#include "engine/known_headers.hpp"
#include "engine/table.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

constexpr std::array<std::string_view, 13> FIELD_NAMES = {
    "first_name",   "middle_name", "last_name", "full_name", "phone",   "extension", "email",
    "organization", "title",       "address",   "birthday",  "website", "note"};

bool contains(std::string_view h, std::string_view word) {
  return h.find(word) != std::string_view::npos;
}

bool contains_any(std::string_view h, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (contains(h, w)) return true;
  return false;
}

bool is_any(std::string_view h, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (h == w) return true;
  return false;
}

bool ends_with_any(std::string_view h, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (h.ends_with(w)) return true;
  return false;
}

bool is_blank(std::string_view cell) { return text::trim(cell).empty(); }

std::vector<std::string_view> header_words(std::string_view h);

// An address or one of its parts: "Home Address", "Business Street", "Город", "PLZ".
bool is_address_header(std::string_view h) {
  // "Адрес электронной почты" is an e-mail address.
  if (contains_any(h, {"почт", "электронн"})) return false;
  if (contains_any(
          h, {"address", "адрес", "adresse", "anschrift", "dirección", "direccion", "street",
              "улица", "straße", "strasse", "calle", "postal code", "zipcode", "почтовый индекс",
              "postleitzahl", "código postal", "codigo postal", "po box", "postfach"}))
    return true;
  for (const auto word : header_words(h))
    if (is_any(word,
               {"city", "town",       "state",    "province",  "region",    "county", "country",
                "zip",  "город",      "индекс",   "страна",    "область",   "регион", "район",
                "дом",  "корпус",     "строение", "квартира",  "ort",       "stadt",  "plz",
                "land", "bundesland", "ciudad",   "localidad", "provincia", "país",   "pais"}))
      return true;
  return false;
}

// A cell the content guess takes for a phone: at least six ASCII digits and nothing but
// digits, white space and "+().-".
bool looks_like_phone(std::string_view cell) {
  std::size_t digits = 0;
  for (std::size_t pos = 0; pos < cell.size();) {
    const auto byte = static_cast<unsigned char>(cell[pos]);
    if (byte < 0x80) {
      ++pos;
      if (byte >= '0' && byte <= '9') {
        ++digits;
      } else if (std::string_view("+().-").find(static_cast<char>(byte)) ==
                     std::string_view::npos &&
                 !text::is_white_space(byte)) {
        return false;
      }
    } else if (!text::is_white_space(text::next_scalar(cell, pos))) {
      return false;
    }
  }
  return digits >= 6;
}

bool has_alphabetic(std::string_view cell) {
  for (std::size_t pos = 0; pos < cell.size();) {
    const auto byte = static_cast<unsigned char>(cell[pos]);
    if (byte < 0x80) {
      ++pos;
      if ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') return true;
    } else if (text::is_alphabetic(text::next_scalar(cell, pos))) {
      return true;
    }
  }
  return false;
}

std::string_view cell_at(const Row& row, std::size_t column) {
  return column < row.size() ? std::string_view(row[column]) : std::string_view();
}

// sanitize_text as a view into `cell` when there is nothing to remove, which is the usual
// case; otherwise the cleaned text is kept in `buffer`.
std::string_view sanitized(std::string_view cell, std::size_t max_chars, std::string& buffer) {
  if (cell.find('\0') == std::string_view::npos && cell.find('\r') == std::string_view::npos) {
    return text::take_chars(text::trim(cell), max_chars);
  }
  buffer = sanitize_text(cell, max_chars);
  return buffer;
}

// The field each kind of known column feeds; the kinds without one are kept apart so that a
// new contact field takes its columns here.
std::optional<ContactField> field_of(ColumnKind kind) {
  using K = ColumnKind;
  switch (kind) {
    case K::GivenName:
      return ContactField::FirstName;
    case K::FamilyName:
      return ContactField::LastName;
    case K::FullName:
      return ContactField::FullName;
    case K::Phone:
      return ContactField::Phone;
    case K::Email:
      return ContactField::Email;
    case K::Organization:
      return ContactField::Organization;
    case K::Note:
      return ContactField::Note;
    case K::MiddleName:
      return ContactField::MiddleName;
    case K::NamePrefix:
      return std::nullopt;
    case K::NameSuffix:
      return std::nullopt;
    case K::Nickname:
      return std::nullopt;
    case K::OtherNameForm:
      return std::nullopt;
    case K::Phonetic:
      return std::nullopt;
    case K::OtherPerson:
      return std::nullopt;
    case K::JobTitle:
      return ContactField::Title;
    case K::Department:
      return std::nullopt;
    case K::Office:
      return std::nullopt;
    case K::Address:
      return ContactField::Address;
    case K::Birthday:
      return ContactField::Birthday;
    case K::Website:
      return ContactField::Website;
    case K::Messenger:
      return std::nullopt;
    case K::ValueDetail:
      return std::nullopt;
    case K::Other:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string_view field_name(ContactField field) {
  return FIELD_NAMES[static_cast<std::size_t>(field)];
}

std::optional<ContactField> parse_field(std::string_view name) {
  for (std::size_t i = 0; i < FIELD_NAMES.size(); ++i)
    if (FIELD_NAMES[i] == name) return static_cast<ContactField>(i);
  return std::nullopt;
}

// The tests run in this order and the first match decides; the order is what settles
// headers such as "company name" (organisation, not a name) or "nachname" (last name).
std::optional<ContactField> guess_field(std::string_view header) {
  const std::string lowered = text::to_lower(header);
  const std::string_view h = text::trim(lowered);
  using F = ContactField;

  // The type and label columns that phone books put beside each value carry no field.
  if (ends_with_any(h, {" - type", " - label", " - tipo", " - тип", " - метка", " - ярлык"}))
    return std::nullopt;
  if (contains_any(h, {"extension", "добавочн", "durchwahl", "anexo"})) return F::Extension;
  // The columns of the big address books' exports, so that "Middle Name" or "Phonetic
  // First Name" never reach a name or a phone through the words below.
  if (auto kind = known_column(h)) {
    // "Place of birth", "Geburtsort", "Место рождения" name a place, not a date.
    if (*kind == ColumnKind::Birthday &&
        contains_any(h, {"place", "ort", "место", "lugar", "city", "город", "country", "страна"}))
      return std::nullopt;
    return field_of(*kind);
  }
  if (is_any(h, {"ext", "ext.", "доб", "доб."})) return F::Extension;
  if (is_any(h, {"nombre", "nombres"})) return F::FirstName;
  if (is_any(h, {"apellido", "apellidos"})) return F::LastName;
  if (is_any(h, {"nombre completo", "полное имя", "имя и фамилия"})) return F::FullName;
  if (h.starts_with("teléfono") || h.starts_with("telefono")) return F::Phone;
  if (h.starts_with("correo")) return F::Email;
  if (is_any(h, {"empresa", "company name", "organization name", "organisation name",
                 "organization 1 - name"}))
    return F::Organization;
  if (contains_any(h, {"e-mail 1 - value", "email 1 - value", "email", "e-mail", "почта", "mail"}))
    return F::Email;
  if (contains_any(h, {"phone 1 - value", "mobile 1 - value", "phone", "телефон", "номер", "mobile",
                       "telefon", "handy"}))
    return F::Phone;
  if (h == "given name" || contains_any(h, {"first name", "имя", "vorname"})) return F::FirstName;
  if (h == "family name" || contains_any(h, {"last name", "surname", "фамилия", "nachname"}))
    return F::LastName;
  if (h == "name" || contains_any(h, {"full name", "фио", "vollständiger name"}) ||
      (contains(h, "name") && !contains(h, "file as")))
    return F::FullName;
  if (contains_any(h, {"organization", "company", "организац", "компани", "organisation", "firma"}))
    return F::Organization;
  if (contains_any(h, {"note", "notes", "заметк", "комментар", "notiz", "kommentar"}))
    return F::Note;
  // Words of hand-made sheets that the exports' headers do not use.
  if (contains_any(h,
                   {"job title", "должност", "puesto", "cargo", "berufsbezeichnung", "position"}))
    return F::Title;
  if (is_any(h, {"dob", "birth date"}) ||
      contains_any(h, {"birthday", "date of birth", "день рождения", "дата рождения", "geburtstag",
                       "geburtsdatum", "cumpleaños", "fecha de nacimiento"}))
    return F::Birthday;
  if (is_any(h, {"url", "web", "сайт"}) ||
      contains_any(h, {"website", "web site", "web page", "webpage", "homepage", "home page",
                       "веб-сайт", "сайт", "webseite", "sitio web", "página web", "pagina web"}))
    return F::Website;
  if (is_address_header(h)) return F::Address;
  return std::nullopt;
}

ColumnMapping guess_header_row(const Row& header) {
  ColumnMapping mapping;
  std::optional<std::size_t> bare_title;
  bool salutation_context = false;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const auto field = guess_field(header[i]);
    const std::string lowered = text::to_lower(header[i]);
    const std::string_view h = text::trim(lowered);
    if (h == "title") {
      bare_title = i;
    } else if (field == ContactField::Title || h == "suffix") {
      salutation_context = true;
    }
    if (field) mapping.emplace(i, *field);
  }
  if (bare_title && !salutation_context) mapping.emplace(*bare_title, ContactField::Title);
  return mapping;
}

ColumnMapping guess_from_values(const Row& row) {
  ColumnMapping mapping;
  std::optional<std::size_t> name_candidate;
  bool found_contact_value = false;
  for (std::size_t column = 0; column < row.size(); ++column) {
    const std::string_view cell = row[column];
    if (validate_email(cell)) {
      mapping[column] = ContactField::Email;
      found_contact_value = true;
    } else if (cell.empty()) {
      continue;
    } else if (looks_like_phone(cell)) {
      mapping[column] = ContactField::Phone;
      found_contact_value = true;
    } else if (!name_candidate && has_alphabetic(cell)) {
      name_candidate = column;
    }
  }
  // Letters alone do not show that a row is data: a header row has letters too.
  if (found_contact_value && name_candidate) mapping[*name_candidate] = ContactField::FullName;
  return mapping;
}

namespace {

// The mapping in column order as a flat list, walked several times for every row.
using MappedColumns = std::vector<std::pair<std::size_t, ContactField>>;

// The words that name a part of an address; what remains of a header without them tells
// which address the column belongs to ("Business" of "Business Street").
bool is_address_part_word(std::string_view word) {
  static constexpr std::string_view WORDS[] = {
      "address",      "addr",      "street",     "city",     "town",      "state",     "province",
      "region",       "county",    "district",   "postal",   "postcode",  "zip",       "zipcode",
      "code",         "country",   "po",         "p",        "o",         "box",       "pobox",
      "extended",     "formatted", "line",       "адрес",    "улица",     "город",     "населенный",
      "населённый",   "пункт",     "индекс",     "почтовый", "страна",    "область",   "регион",
      "край",         "район",     "дом",        "квартира", "корпус",    "строение",  "офис",
      "adresse",      "anschrift", "straße",     "strasse",  "ort",       "stadt",     "plz",
      "postleitzahl", "land",      "bundesland", "postfach", "dirección", "direccion", "calle",
      "ciudad",       "localidad", "provincia",  "estado",   "código",    "codigo",    "país",
      "pais",         "región",    "apartado",   "domicilio"};
  for (const auto w : WORDS)
    if (word == w) return true;
  return false;
}

bool is_generic_address_word(std::string_view word) {
  return word == "address" || word == "адрес" || word == "adresse" || word == "anschrift" ||
         word == "dirección" || word == "direccion" || word == "domicilio";
}

// Letters and digits runs of a lower-cased header.
std::vector<std::string_view> header_words(std::string_view h) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < h.size()) {
    const std::size_t at = pos;
    const char32_t c = text::next_scalar(h, pos);
    const bool word_char = (c >= '0' && c <= '9') || text::is_alphabetic(c);
    if (word_char && start == std::string_view::npos) start = at;
    if (!word_char && start != std::string_view::npos) {
      words.push_back(h.substr(start, at - start));
      start = std::string_view::npos;
    }
  }
  if (start != std::string_view::npos) words.push_back(h.substr(start));
  return words;
}

struct AddressColumn {
  std::string group;  // columns of one group make one address
  bool formatted = false;
};

// "Address 1 - Street" belongs to "address 1"; "Business Street 2" and "Business City" to
// "business"; "Город" and "Улица" to the one unnamed address; "Address 2" alone is a second
// address. A generated column letter names no address.
AddressColumn address_column(std::string_view header, std::size_t column) {
  AddressColumn out;
  if (header == column_name(column)) return out;
  const std::string lowered = text::to_lower(header);
  std::string_view h = text::trim(lowered);
  out.formatted = contains_any(h, {"formatted", "formatiert", "formateada", "полный адрес"});
  if (const std::size_t dash = h.find(" - "); dash != std::string_view::npos) {
    out.group = std::string(text::trim(h.substr(0, dash)));
    return out;
  }
  std::vector<std::string_view> words = header_words(h);
  const bool numbered = !words.empty() && std::all_of(words.back().begin(), words.back().end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
  if (numbered && words.size() == 2 && is_generic_address_word(words[0])) {
    out.group = "#" + std::string(words[1]);
    return out;
  }
  bool has_part = false;
  std::vector<std::string_view> rest;
  for (const auto word : words) {
    if (is_address_part_word(word)) {
      has_part = true;
    } else {
      rest.push_back(word);
    }
  }
  // A street's second and third lines ("Home Address 2") belong to the same address.
  if (numbered && has_part && !rest.empty()) rest.pop_back();
  for (const auto word : rest) {
    if (!out.group.empty()) out.group.push_back(' ');
    out.group.append(word);
  }
  return out;
}

struct AddressGroup {
  std::vector<std::size_t> parts;  // in column order
  std::optional<std::size_t> formatted;
};

// Thunderbird writes a birthday as year, month and day columns.
struct BirthdayParts {
  std::optional<std::size_t> year, month, day;
};

enum class DatePart { Whole, Year, Month, Day };

DatePart date_part_of(std::string_view header) {
  const std::string lowered = text::to_lower(header);
  for (const auto word : header_words(lowered)) {
    if (is_any(word, {"year", "jahr", "год", "año", "ano"})) return DatePart::Year;
    if (is_any(word, {"month", "monat", "месяц", "mes"})) return DatePart::Month;
    if (is_any(word, {"day", "tag", "день", "día", "dia"})) return DatePart::Day;
  }
  return DatePart::Whole;
}

// What a table's header row settles for every row: the mapping as a list, the address
// groups in the order of their first column, and how dates are read.
struct RowPlan {
  MappedColumns columns;
  std::vector<AddressGroup> addresses;
  std::optional<BirthdayParts> birthday_parts;  // only with a year or month column
  DateReading dates;
};

// Outlook's English export writes dates month first; its header set gives it away.
bool is_month_first_header_set(const Row& header) {
  for (const auto& cell : header) {
    const std::string lowered = text::to_lower(cell);
    if (is_any(text::trim(lowered), {"e-mail address", "business street", "home street"}))
      return true;
  }
  return false;
}

RowPlan make_plan(const ColumnMapping& mapping, const Row& header, DateSerials serials) {
  RowPlan plan;
  plan.columns.assign(mapping.begin(), mapping.end());
  plan.dates.serials = serials;
  plan.dates.month_first = is_month_first_header_set(header);
  BirthdayParts parts;
  for (const auto& [column, field] : mapping) {
    if (field != ContactField::Birthday || column >= header.size()) continue;
    switch (date_part_of(header[column])) {
      case DatePart::Year:
        parts.year = parts.year.value_or(column);
        break;
      case DatePart::Month:
        parts.month = parts.month.value_or(column);
        break;
      case DatePart::Day:
        parts.day = parts.day.value_or(column);
        break;
      case DatePart::Whole:
        break;
    }
  }
  // "День рождения" names a day too, so a day column alone is a whole date.
  if (parts.year || parts.month) plan.birthday_parts = parts;
  std::vector<std::string> keys;
  for (const auto& [column, field] : mapping) {
    if (field != ContactField::Address) continue;
    const AddressColumn described =
        column < header.size() ? address_column(header[column], column) : AddressColumn{};
    std::size_t index = 0;
    while (index < keys.size() && keys[index] != described.group) ++index;
    if (index == keys.size()) {
      keys.push_back(described.group);
      plan.addresses.emplace_back();
    }
    AddressGroup& group = plan.addresses[index];
    if (described.formatted && !group.formatted) {
      group.formatted = column;
    } else {
      group.parts.push_back(column);
    }
  }
  return plan;
}

// The parts as one date text, "YYYY-MM-DD" or "--MM-DD", for the date reader to judge;
// empty when every part is blank.
std::string joined_birthday_parts(const Row& row, const BirthdayParts& parts) {
  const auto part = [&](const std::optional<std::size_t>& column, std::size_t width) {
    std::string text(column ? text::trim(cell_at(row, *column)) : std::string_view());
    if (!text.empty() && text.size() < width) text.insert(0, width - text.size(), '0');
    return sanitize_text(text, MAX_SHORT_TEXT_CHARS);
  };
  const std::string year = part(parts.year, 4);
  const std::string month = part(parts.month, 2);
  const std::string day = part(parts.day, 2);
  if (year.empty() && month.empty() && day.empty()) return {};
  return (year.empty() ? "-" : year) + "-" + month + "-" + day;
}

// map_single_row's work, into a row that the caller may already have in place; `values` is
// a list the caller keeps for the values of a cell.
void fill_mapped_row(const Row& row, const RowPlan& plan, MappedRow& out,
                     std::vector<std::string_view>& values) {
  const MappedColumns& mapping = plan.columns;
  // For every field the leftmost mapped column with a non-blank cell gives its single value.
  std::array<std::optional<std::string_view>, FIELD_NAMES.size()> single;
  for (const auto& [column, field] : mapping) {
    auto& value = single[static_cast<std::size_t>(field)];
    if (value) continue;
    const std::string_view cell = cell_at(row, column);
    if (!is_blank(cell)) value = cell;
  }
  // Each single value is written over what the row held before, so a row reused from the one
  // before keeps the room its texts had.
  std::string buffer;
  const auto set_single = [&](std::string& target, ContactField field, std::size_t max_chars) {
    const auto& value = single[static_cast<std::size_t>(field)];
    if (!value) {
      target.clear();
      return;
    }
    target.assign(sanitized(*value, max_chars, buffer));
  };

  Contact& contact = out.contact;
  set_single(contact.first_name, ContactField::FirstName, MAX_SHORT_TEXT_CHARS);
  set_single(contact.middle_name, ContactField::MiddleName, MAX_SHORT_TEXT_CHARS);
  set_single(contact.last_name, ContactField::LastName, MAX_SHORT_TEXT_CHARS);
  set_single(contact.full_name, ContactField::FullName, MAX_SHORT_TEXT_CHARS);
  set_single(contact.organization, ContactField::Organization, MAX_SHORT_TEXT_CHARS);
  set_single(contact.title, ContactField::Title, MAX_SHORT_TEXT_CHARS);
  set_single(contact.note, ContactField::Note, MAX_LONG_TEXT_CHARS);
  set_single(out.phone_text, ContactField::Phone, MAX_LONG_TEXT_CHARS);
  set_single(out.email_text, ContactField::Email, MAX_LONG_TEXT_CHARS);
  if (plan.birthday_parts) {
    out.birthday_text = joined_birthday_parts(row, *plan.birthday_parts);
  } else {
    set_single(out.birthday_text, ContactField::Birthday, MAX_SHORT_TEXT_CHARS);
  }
  // A birthday that cannot be read is left out; the analysis reports it.
  if (!is_blank_birthday(out.birthday_text)) {
    if (auto birthday = parse_cell_birthday(out.birthday_text, plan.dates))
      contact.birthday = std::move(*birthday);
  }

  // The k-th phone column takes the k-th extension column, whatever their positions.
  auto extension_cursor = mapping.begin();
  const auto next_extension = [&]() -> std::string_view {
    while (extension_cursor != mapping.end() && extension_cursor->second != ContactField::Extension)
      ++extension_cursor;
    if (extension_cursor == mapping.end()) return {};
    return cell_at(row, (extension_cursor++)->first);
  };
  // A cell may hold several values; the column's extension goes with its first one.
  // A blank cell gives no phone or e-mail address, as in the wide exports most cells are.
  for (const auto& [column, field] : mapping) {
    if (field != ContactField::Phone) continue;
    const std::string_view extension = next_extension();
    if (is_blank(cell_at(row, column))) continue;
    const std::string_view cell = sanitized(cell_at(row, column), MAX_LONG_TEXT_CHARS, buffer);
    split_phones(cell, values);
    if (values.empty()) contact.push_phone(cell, extension);
    for (std::size_t i = 0; i < values.size(); ++i)
      contact.push_phone(values[i], i == 0 ? extension : "");
  }
  for (const auto& [column, field] : mapping) {
    if (field == ContactField::Email) {
      if (is_blank(cell_at(row, column))) continue;
      split_emails(sanitized(cell_at(row, column), MAX_LONG_TEXT_CHARS, buffer), values);
      for (const std::string_view value : values) contact.push_email(value);
    } else if (field == ContactField::Website) {
      contact.push_website(cell_at(row, column));
    }
  }
  // A formatted address wins over its parts, which are joined in column order.
  for (const AddressGroup& group : plan.addresses) {
    if (group.formatted && !is_blank(cell_at(row, *group.formatted))) {
      contact.push_address(cell_at(row, *group.formatted));
      continue;
    }
    std::string line;
    for (const std::size_t column : group.parts) {
      const std::string_view part = text::trim(cell_at(row, column));
      if (part.empty()) continue;
      if (!line.empty()) line.append(", ");
      line.append(part);
    }
    contact.push_address(line);
  }
  contact.apply_invariants();
}

// Empties a row for the next one while its texts keep their room; every field of the row
// and its contact is emptied, as a new row's would be.
void clear_keeping_room(MappedRow& row) {
  Contact& c = row.contact;
  for (std::string* text : {&c.first_name, &c.last_name, &c.full_name, &c.phone, &c.extension,
                            &c.email, &c.organization, &c.note, &c.middle_name, &c.title,
                            &c.birthday, &row.phone_text, &row.email_text, &row.birthday_text})
    text->clear();
  c.extra_phones.clear();
  c.extra_emails.clear();
  c.addresses.clear();
  c.websites.clear();
  row.row_number = 0;
}

}  // namespace

MappedRow map_single_row(const Row& row, const ColumnMapping& mapping, const Row& header,
                         DateSerials serials) {
  MappedRow out;
  std::vector<std::string_view> values;
  fill_mapped_row(row, make_plan(mapping, header, serials), out, values);
  return out;
}

MappingOutcome apply_mapping(std::span<const Row> rows, const ColumnMapping& mapping,
                             DateSerials serials) {
  MappingOutcome outcome;
  if (rows.empty()) return outcome;
  outcome.total_rows = rows.size() - 1;
  outcome.rows.reserve(outcome.total_rows);
  const RowPlan columns = make_plan(mapping, rows[0], serials);
  std::vector<std::string_view> values;
  for (std::size_t position = 1; position < rows.size(); ++position) {
    // Built in place: moving a finished row costs as much as its dozen strings.
    MappedRow& mapped = outcome.rows.emplace_back();
    fill_mapped_row(rows[position], columns, mapped, values);
    if (mapped.contact.is_empty()) {
      ++outcome.empty_rows;
      outcome.rows.pop_back();
      continue;
    }
    mapped.row_number = position + 1;
  }
  return outcome;
}

MappingOutcome map_each_row(std::span<const Row> rows, const ColumnMapping& mapping,
                            DateSerials serials, const std::function<void(MappedRow&)>& visit) {
  return map_row_range(rows, mapping, serials, 1, rows.size(), visit);
}

MappingOutcome map_row_range(std::span<const Row> rows, const ColumnMapping& mapping,
                             DateSerials serials, std::size_t first, std::size_t last,
                             const std::function<void(MappedRow&)>& visit) {
  MappingOutcome outcome;
  if (rows.empty()) return outcome;
  first = std::max<std::size_t>(first, 1);
  last = std::min(last, rows.size());
  if (first >= last) return outcome;
  outcome.total_rows = last - first;
  const RowPlan columns = make_plan(mapping, rows[0], serials);
  std::vector<std::string_view> values;
  // One row serves every row in turn, so that its texts are not made anew for each.
  MappedRow mapped;
  for (std::size_t position = first; position < last; ++position) {
    clear_keeping_room(mapped);
    fill_mapped_row(rows[position], columns, mapped, values);
    if (mapped.contact.is_empty()) {
      ++outcome.empty_rows;
      continue;
    }
    mapped.row_number = position + 1;
    visit(mapped);
  }
  return outcome;
}

}  // namespace lumaro
