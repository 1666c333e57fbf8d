// The writer half of the excel module: contact tables as CSV or XLSX, and the template.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "engine/cores.hpp"
#include "engine/excel.hpp"
#include "engine/workbook/xlsx_writer.hpp"

namespace lumaro {
namespace {

constexpr std::string_view SHEET_NAME = "Contacts";
constexpr std::size_t FIXED_COLUMNS = 7;
constexpr std::size_t PHONE_COLUMN = 3;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::size_t XLSX_BATCH_CONTACTS = 2048;
// Fewer contacts than this for each thread are not worth the thread.
constexpr std::size_t CSV_CONTACTS_PER_PIECE = 512;

bool has_extension_pair(const Contact& contact) {
  if (!contact.phone.empty() && !contact.extension.empty()) return true;
  for (const auto& entry : contact.extra_phones)
    if (!entry.phone.empty() && !entry.extension.empty()) return true;
  return false;
}

// Additional phone columns are written unguarded in XLSX, like the primary one, and so is
// the birthday, whose "--MM-DD" is a date and never a formula.
bool is_unguarded_column(const Layout& layout, std::size_t col) {
  return col == PHONE_COLUMN || layout.headers[col].starts_with("Phone ") ||
         (layout.has_birthday && layout.headers[col] == "Birthday");
}

// "Address", "Address 2", ...: the first slot has no number.
void push_numbered(std::vector<std::string>& headers, std::string_view name, std::size_t slots) {
  for (std::size_t k = 1; k <= slots; ++k)
    headers.push_back(k == 1 ? std::string(name) : std::string(name) + " " + std::to_string(k));
}

// Whether the field holds a separator, a quote or a line break: eight bytes at a time, each
// byte of the word compared with the four at once.
bool needs_csv_quotes(std::string_view field) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
  const auto has = [](std::uint64_t word, char c) {
    const std::uint64_t x = word ^ (ONES * static_cast<unsigned char>(c));
    return (x - ONES) & ~x & HIGHS;
  };
  std::size_t i = 0;
  for (; i + 8 <= field.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data() + i, 8);
    if (has(word, ';') | has(word, '"') | has(word, '\r') | has(word, '\n')) return true;
  }
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c == ';' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

void append_csv_field(std::string& out, std::string_view field) {
  if (!needs_csv_quotes(field)) {
    out += field;
    return;
  }
  // Quoted, each quote doubled; the runs between quotes are copied whole.
  out += '"';
  std::size_t from = 0;
  for (std::size_t quote; (quote = field.find('"', from)) != std::string_view::npos;
       from = quote + 1) {
    out.append(field.data() + from, quote + 1 - from);
    out += '"';
  }
  out.append(field.data() + from, field.size() - from);
  out += '"';
}

}  // namespace

Result<Layout> Layout::create(std::span<const Contact> contacts) {
  if (contacts.size() > MAX_CONTACTS) return Error::too_many_contacts(MAX_CONTACTS);
  Layout layout;
  for (const Contact& contact : contacts) {
    layout.extra_phone_slots = std::max(layout.extra_phone_slots, contact.extra_phones.size());
    layout.extra_email_slots = std::max(layout.extra_email_slots, contact.extra_emails.size());
    layout.has_extension = layout.has_extension || has_extension_pair(contact);
    layout.has_middle_name = layout.has_middle_name || !contact.middle_name.empty();
    layout.has_title = layout.has_title || !contact.title.empty();
    layout.address_slots = std::max(layout.address_slots, contact.addresses.size());
    layout.has_birthday = layout.has_birthday || !contact.birthday.empty();
    layout.website_slots = std::max(layout.website_slots, contact.websites.size());
  }
  // Counted before the headers are built, so a contact with a huge phone list costs nothing.
  const std::size_t per_phone = layout.has_extension ? 2 : 1;
  const std::size_t columns =
      FIXED_COLUMNS + (layout.has_extension ? 1 : 0) + layout.extra_phone_slots * per_phone +
      layout.extra_email_slots + (layout.has_middle_name ? 1 : 0) + (layout.has_title ? 1 : 0) +
      layout.address_slots + (layout.has_birthday ? 1 : 0) + layout.website_slots;
  if (columns > MAX_COLUMNS) return Error::invalid_input("too many contact columns (maximum 256)");

  layout.headers = {"First Name", "Last Name",    "Full Name", "Phone",
                    "Email",      "Organization", "Note"};
  layout.headers.reserve(columns);
  if (layout.has_extension) layout.headers.emplace_back("Extension");
  for (std::size_t k = 2; k <= layout.extra_phone_slots + 1; ++k) {
    layout.headers.push_back("Phone " + std::to_string(k));
    if (layout.has_extension) layout.headers.push_back("Extension " + std::to_string(k));
  }
  for (std::size_t k = 2; k <= layout.extra_email_slots + 1; ++k)
    layout.headers.push_back("Email " + std::to_string(k));
  if (layout.has_middle_name) layout.headers.emplace_back("Middle Name");
  if (layout.has_title) layout.headers.emplace_back("Title");
  push_numbered(layout.headers, "Address", layout.address_slots);
  if (layout.has_birthday) layout.headers.emplace_back("Birthday");
  push_numbered(layout.headers, "Website", layout.website_slots);
  return layout;
}

std::vector<std::string_view> Layout::cells(const Contact& contact) const {
  std::vector<std::string_view> row;
  cells(contact, row);
  return row;
}

void Layout::cells(const Contact& contact, std::vector<std::string_view>& row) const {
  row.clear();
  row.reserve(headers.size());
  for (const std::string* field :
       {&contact.first_name, &contact.last_name, &contact.full_name, &contact.phone, &contact.email,
        &contact.organization, &contact.note})
    row.emplace_back(*field);
  if (has_extension) row.emplace_back(contact.extension);
  for (std::size_t i = 0; i < extra_phone_slots; ++i) {
    const bool present = i < contact.extra_phones.size();
    row.emplace_back(present ? std::string_view(contact.extra_phones[i].phone)
                             : std::string_view());
    if (has_extension)
      row.emplace_back(present ? std::string_view(contact.extra_phones[i].extension)
                               : std::string_view());
  }
  const auto slots = [&row](const std::vector<std::string>& values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      row.emplace_back(i < values.size() ? std::string_view(values[i]) : std::string_view());
  };
  slots(contact.extra_emails, extra_email_slots);
  if (has_middle_name) row.emplace_back(contact.middle_name);
  if (has_title) row.emplace_back(contact.title);
  slots(contact.addresses, address_slots);
  if (has_birthday) row.emplace_back(contact.birthday);
  slots(contact.websites, website_slots);
  // A contact from outside the list the layout was made for is cut to its columns.
  row.resize(headers.size());
}

namespace {

// A text that starts with "=", "+", "-" or "@" after apostrophes of its own, if any.
bool needs_formula_guard(std::string_view text) {
  const std::size_t first = text.find_first_not_of('\'');
  if (first == std::string_view::npos) return false;
  const char c = text[first];
  return c == '=' || c == '+' || c == '-' || c == '@';
}

}  // namespace

std::string guard_formula_injection(std::string_view text) {
  // A text that already starts with an apostrophe before one of them is guarded as well, so
  // that reading back, which takes one apostrophe away, gives the text itself.
  if (needs_formula_guard(text)) return "'" + std::string(text);
  return std::string(text);
}

std::string_view strip_formula_guard(std::string_view text) {
  if (text.starts_with('\'') && needs_formula_guard(text)) text.remove_prefix(1);
  return text;
}

namespace {

// The bytes of a contact's texts, for sizing the output: the cells hold no more text than that
// but for the formula guards and the quotes of a few.
std::size_t text_bytes(const Contact& c) {
  std::size_t bytes = c.first_name.size() + c.last_name.size() + c.full_name.size() +
                      c.phone.size() + c.extension.size() + c.email.size() + c.organization.size() +
                      c.note.size() + c.middle_name.size() + c.title.size() + c.birthday.size();
  for (const auto& entry : c.extra_phones) bytes += entry.phone.size() + entry.extension.size();
  for (const auto* list : {&c.extra_emails, &c.addresses, &c.websites})
    for (const std::string& text : *list) bytes += text.size();
  return bytes;
}

// The CSV records of `contacts`, each line ending in CRLF; only a guarded field is copied.
void append_csv_records(std::string& out, const Layout& layout, std::span<const Contact> contacts) {
  // Room for every text with an eighth more for guards and quotes, and the separators: more
  // than the text is seldom needed, and room never written costs no memory.
  std::size_t room = out.size();
  for (const Contact& contact : contacts) room += text_bytes(contact);
  room += room / 8 + contacts.size() * (layout.headers.size() + 2);
  out.reserve(room);
  std::vector<std::string_view> cells;
  for (const Contact& contact : contacts) {
    layout.cells(contact, cells);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out += ';';
      if (needs_formula_guard(cells[i]))
        append_csv_field(out, guard_formula_injection(cells[i]));
      else
        append_csv_field(out, cells[i]);
    }
    out += "\r\n";
  }
}

// The CSV of `contacts`. A long list is written in pieces on several threads, each into a
// text of its own, and the texts are joined in order: the bytes are the same on any count.
Result<std::string> csv_of(std::span<const Contact> contacts) {
  auto layout = Layout::create(contacts);
  if (!layout) return layout.error();
  std::string out(BYTE_ORDER_MARK);
  for (std::size_t i = 0; i < layout->headers.size(); ++i) {
    if (i > 0) out += ';';
    append_csv_field(out, layout->headers[i]);
  }
  out += "\r\n";
  const std::size_t pieces = piece_count(contacts.size(), CSV_CONTACTS_PER_PIECE, usable_cores());
  std::vector<std::string> texts(pieces);
  texts[0] = std::move(out);
  run_pieces(pieces, [&](std::size_t piece) {
    const std::size_t first = piece_start(contacts.size(), pieces, piece);
    const std::size_t last = piece_start(contacts.size(), pieces, piece + 1);
    append_csv_records(texts[piece], *layout, contacts.subspan(first, last - first));
  });
  return join_pieces(texts);
}

// The workbook of `contacts`; with `owned`, the list they are is released once their cells
// are written, before the package is assembled.
Result<std::string> xlsx_of(std::span<const Contact> contacts, std::vector<Contact>* owned) {
  auto layout = Layout::create(contacts);
  if (!layout) return layout.error();
  workbook::XlsxWriter writer;
  auto sheet = writer.add_worksheet(SHEET_NAME);
  if (!sheet) return sheet.error();
  for (std::size_t col = 0; col < layout->headers.size(); ++col) {
    auto written =
        writer.write_text(*sheet, 0, static_cast<std::uint32_t>(col), layout->headers[col]);
    if (!written) return written.error();
  }
  // At most one cell per header and contact; most exports fill about half of them.
  const std::size_t most_cells = (contacts.size() + 1) * layout->headers.size();
  if (auto reserved = writer.reserve(*sheet, most_cells / 2 + layout->headers.size()); !reserved)
    return reserved.error();
  std::vector<char> unguarded(layout->headers.size());
  for (std::size_t col = 0; col < unguarded.size(); ++col)
    unguarded[col] = is_unguarded_column(*layout, col);
  // The cells go to the writer a batch of contacts at a time, so that it checks them on
  // several threads while the batch stays small.
  const std::size_t threads = usable_cores();
  std::vector<std::string_view> cells;
  std::vector<workbook::XlsxWriter::TextCell> batch;
  std::deque<std::string> guarded;  // the guarded copies, which stay where they are made
  for (std::size_t first = 0; first < contacts.size(); first += XLSX_BATCH_CONTACTS) {
    const std::size_t end = std::min(contacts.size(), first + XLSX_BATCH_CONTACTS);
    batch.clear();
    guarded.clear();
    for (std::size_t k = first; k < end; ++k) {
      const auto row = static_cast<std::uint32_t>(k + 1);
      layout->cells(contacts[k], cells);
      for (std::size_t col = 0; col < cells.size(); ++col) {
        if (cells[col].empty()) continue;
        const auto c = static_cast<std::uint32_t>(col);
        // Only a guarded cell is copied; any other is written from the contact itself.
        if (!unguarded[col] && needs_formula_guard(cells[col])) {
          batch.push_back({row, c, guarded.emplace_back(guard_formula_injection(cells[col]))});
        } else {
          batch.push_back({row, c, cells[col]});
        }
      }
    }
    if (auto written = writer.write_texts(*sheet, batch, threads); !written) return written.error();
  }
  // The writer holds its own copy of every text from here on, so the contacts are released
  // beside the rest of its work.
  BackgroundRelease releaser;
  if (owned != nullptr) releaser.release(std::move(*owned));
  if (auto fitted = writer.fit_columns(*sheet); !fitted) return fitted.error();
  return writer.finish();
}

}  // namespace

Result<std::string> write_contacts_csv(std::span<const Contact> contacts) {
  return csv_of(contacts);
}

Result<std::string> write_contacts_csv(std::vector<Contact>&& contacts) {
  const std::vector<Contact> owned = std::move(contacts);
  return csv_of(owned);
}

Result<std::string> write_contacts_xlsx(std::span<const Contact> contacts) {
  return xlsx_of(contacts, nullptr);
}

Result<std::string> write_contacts_xlsx(std::vector<Contact>&& contacts) {
  std::vector<Contact> owned = std::move(contacts);
  return xlsx_of(owned, &owned);
}

Result<std::string> build_template_xlsx() {
  static constexpr std::size_t COLUMNS = 9;
  static constexpr std::string_view CELLS[2][COLUMNS] = {
      {"Full Name", "Phone", "Email", "Organization", "Title", "Address", "Birthday", "Website",
       "Note"},
      {"Jane Smith", "+1 555 123-45-67", "jane.smith@example.com", "Company", "Manager",
       "1 Main Street, Springfield", "1990-05-17", "https://www.example.com", "Comment"},
  };
  workbook::XlsxWriter writer;
  auto sheet = writer.add_worksheet(SHEET_NAME);
  if (!sheet) return sheet.error();
  for (std::uint32_t row = 0; row < 2; ++row)
    for (std::uint32_t col = 0; col < COLUMNS; ++col)
      if (auto written = writer.write_text(*sheet, row, col, CELLS[row][col]); !written)
        return written.error();
  if (auto frozen = writer.freeze_first_row(*sheet); !frozen) return frozen.error();
  if (auto fitted = writer.fit_columns(*sheet); !fitted) return fitted.error();
  return writer.finish();
}

}  // namespace lumaro
