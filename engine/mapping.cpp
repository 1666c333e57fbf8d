#include "engine/mapping.hpp"

#include <array>
#include <initializer_list>
#include <utility>

#include "engine/cell_values.hpp"
#include "engine/error.hpp"
#include "engine/known_headers.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

constexpr std::array<std::string_view, 8> FIELD_NAMES = {
    "first_name", "last_name", "full_name", "phone", "extension", "email", "organization", "note"};

bool contains(std::string_view h, std::string_view word) { return h.find(word) != std::string_view::npos; }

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
      } else if (std::string_view("+().-").find(static_cast<char>(byte)) == std::string_view::npos &&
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

std::string_view cell_at(std::span<const std::string> row, std::size_t column) {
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
    case K::GivenName: return ContactField::FirstName;
    case K::FamilyName: return ContactField::LastName;
    case K::FullName: return ContactField::FullName;
    case K::Phone: return ContactField::Phone;
    case K::Email: return ContactField::Email;
    case K::Organization: return ContactField::Organization;
    case K::Note: return ContactField::Note;
    case K::MiddleName: return std::nullopt;
    case K::NamePrefix: return std::nullopt;
    case K::NameSuffix: return std::nullopt;
    case K::Nickname: return std::nullopt;
    case K::OtherNameForm: return std::nullopt;
    case K::Phonetic: return std::nullopt;
    case K::OtherPerson: return std::nullopt;
    case K::JobTitle: return std::nullopt;
    case K::Department: return std::nullopt;
    case K::Office: return std::nullopt;
    case K::Address: return std::nullopt;
    case K::Birthday: return std::nullopt;
    case K::Website: return std::nullopt;
    case K::Messenger: return std::nullopt;
    case K::ValueDetail: return std::nullopt;
    case K::Other: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string_view field_name(ContactField field) { return FIELD_NAMES[static_cast<std::size_t>(field)]; }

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
  if (auto kind = known_column(h)) return field_of(*kind);
  if (is_any(h, {"ext", "ext.", "доб", "доб."})) return F::Extension;
  if (is_any(h, {"nombre", "nombres"})) return F::FirstName;
  if (is_any(h, {"apellido", "apellidos"})) return F::LastName;
  if (is_any(h, {"nombre completo", "полное имя", "имя и фамилия"})) return F::FullName;
  if (h.starts_with("teléfono") || h.starts_with("telefono")) return F::Phone;
  if (h.starts_with("correo")) return F::Email;
  if (is_any(h, {"empresa", "company name", "organization name", "organisation name", "organization 1 - name"}))
    return F::Organization;
  if (contains_any(h, {"e-mail 1 - value", "email 1 - value", "email", "e-mail", "почта", "mail"}))
    return F::Email;
  if (contains_any(h, {"phone 1 - value", "mobile 1 - value", "phone", "телефон", "номер", "mobile", "telefon",
                       "handy"}))
    return F::Phone;
  if (h == "given name" || contains_any(h, {"first name", "имя", "vorname"})) return F::FirstName;
  if (h == "family name" || contains_any(h, {"last name", "surname", "фамилия", "nachname"})) return F::LastName;
  if (h == "name" || contains_any(h, {"full name", "фио", "vollständiger name"}) ||
      (contains(h, "name") && !contains(h, "file as")))
    return F::FullName;
  if (contains_any(h, {"organization", "company", "организац", "компани", "organisation", "firma"}))
    return F::Organization;
  if (contains_any(h, {"note", "notes", "заметк", "комментар", "notiz", "kommentar"})) return F::Note;
  return std::nullopt;
}

ColumnMapping guess_from_values(std::span<const std::string> row) {
  ColumnMapping mapping;
  std::optional<std::size_t> name_candidate;
  bool found_contact_value = false;
  for (std::size_t column = 0; column < row.size(); ++column) {
    const std::string& cell = row[column];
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

// map_single_row's work, into a row that the caller may already have in place.
void fill_mapped_row(std::span<const std::string> row, const MappedColumns& mapping, MappedRow& out) {
  // For every field the leftmost mapped column with a non-blank cell gives its single value.
  std::array<std::optional<std::string_view>, FIELD_NAMES.size()> single;
  for (const auto& [column, field] : mapping) {
    auto& value = single[static_cast<std::size_t>(field)];
    if (value) continue;
    const std::string_view cell = cell_at(row, column);
    if (!is_blank(cell)) value = cell;
  }
  const auto single_text = [&](ContactField field, std::size_t max_chars) {
    const auto& value = single[static_cast<std::size_t>(field)];
    return value ? sanitize_text(*value, max_chars) : std::string();
  };

  Contact& contact = out.contact;
  contact.first_name = single_text(ContactField::FirstName, MAX_SHORT_TEXT_CHARS);
  contact.last_name = single_text(ContactField::LastName, MAX_SHORT_TEXT_CHARS);
  contact.full_name = single_text(ContactField::FullName, MAX_SHORT_TEXT_CHARS);
  contact.organization = single_text(ContactField::Organization, MAX_SHORT_TEXT_CHARS);
  contact.note = single_text(ContactField::Note, MAX_LONG_TEXT_CHARS);
  out.phone_text = single_text(ContactField::Phone, MAX_LONG_TEXT_CHARS);
  out.email_text = single_text(ContactField::Email, MAX_LONG_TEXT_CHARS);

  // The k-th phone column takes the k-th extension column, whatever their positions.
  auto extension_cursor = mapping.begin();
  const auto next_extension = [&]() -> std::string_view {
    while (extension_cursor != mapping.end() && extension_cursor->second != ContactField::Extension)
      ++extension_cursor;
    if (extension_cursor == mapping.end()) return {};
    return cell_at(row, (extension_cursor++)->first);
  };
  // A cell may hold several values; the column's extension goes with its first one.
  std::string buffer;
  for (const auto& [column, field] : mapping) {
    if (field != ContactField::Phone) continue;
    const std::string_view cell = sanitized(cell_at(row, column), MAX_LONG_TEXT_CHARS, buffer);
    const std::string_view extension = next_extension();
    const auto values = split_phones(cell);
    if (values.empty()) contact.push_phone(cell, extension);
    for (std::size_t i = 0; i < values.size(); ++i) contact.push_phone(values[i], i == 0 ? extension : "");
  }
  for (const auto& [column, field] : mapping) {
    if (field != ContactField::Email) continue;
    for (const std::string_view value : split_emails(sanitized(cell_at(row, column), MAX_LONG_TEXT_CHARS, buffer)))
      contact.push_email(value);
  }
  contact.apply_invariants();
}

}  // namespace

MappedRow map_single_row(std::span<const std::string> row, const ColumnMapping& mapping) {
  MappedRow out;
  fill_mapped_row(row, MappedColumns(mapping.begin(), mapping.end()), out);
  return out;
}

MappingOutcome apply_mapping(std::span<const Row> rows, const ColumnMapping& mapping) {
  MappingOutcome outcome;
  if (rows.empty()) return outcome;
  outcome.total_rows = rows.size() - 1;
  outcome.rows.reserve(outcome.total_rows);
  const MappedColumns columns(mapping.begin(), mapping.end());
  for (std::size_t position = 1; position < rows.size(); ++position) {
    // Built in place: moving a finished row costs as much as its dozen strings.
    MappedRow& mapped = outcome.rows.emplace_back();
    fill_mapped_row(rows[position], columns, mapped);
    if (mapped.contact.is_empty()) {
      ++outcome.empty_rows;
      outcome.rows.pop_back();
      continue;
    }
    mapped.row_number = position + 1;
  }
  return outcome;
}

}  // namespace lumaro
