#include "engine/analysis.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

#include "engine/cell_values.hpp"
#include "engine/model.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

constexpr std::size_t MAX_EXAMPLE_ROWS = 6;
constexpr std::size_t MAX_PREVIEW_ROWS = 8;
constexpr std::size_t MAX_LISTED_GROUPS = 20;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A number in scientific notation somewhere in the text, such as "7.9161234567E+10": a
// digit, an optional "." or ",", digits, "e" or "E", an optional sign, a digit.
bool has_exponent_pattern(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '.' || text[j] == ',')) ++j;
    const std::size_t run_start = j;
    while (j < text.size() && is_ascii_digit(text[j])) ++j;
    std::size_t k = j;
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
      ++k;
      if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
      if (k < text.size() && is_ascii_digit(text[k])) return true;
    }
    // Every later start inside the digit run ends at the same place; only the run's last
    // digit may still take a separator, so resume there.
    i = (j > run_start && j - 1 > i) ? j - 1 : i + 1;
  }
  return false;
}

// The cells of the mapping's columns of one field that exist in the row, in column order.
template <class Visit>
void for_each_cell(const Row& row, const ColumnMapping& mapping, ContactField field, Visit visit) {
  for (const auto& [col, mapped] : mapping) {
    if (mapped != field || col >= row.size()) continue;
    if (visit(row[col])) return;
  }
}

bool maps_any(const ColumnMapping& mapping, std::initializer_list<ContactField> fields) {
  return std::any_of(mapping.begin(), mapping.end(), [&](const auto& entry) {
    return std::find(fields.begin(), fields.end(), entry.second) != fields.end();
  });
}

struct Counter {
  std::size_t count = 0;
  std::vector<std::size_t> examples;
  std::vector<std::string> values;
  void add(std::size_t row_number, std::string_view value) {
    ++count;
    if (examples.size() >= MAX_EXAMPLE_ROWS) return;
    examples.push_back(row_number);
    values.emplace_back(value);
  }
};

// What a row without a usable phone or e-mail shows: the channel it had but that was
// rejected, else who it is.
std::string missing_channel_value(const MappedRow& row) {
  if (!row.phone_text.empty()) return row.phone_text;
  if (!row.email_text.empty()) return row.email_text;
  std::string name = row.contact.display_name();
  return name.empty() ? row.contact.organization : name;
}

bool has_usable_channel(const Contact& contact) {
  for (const auto& entry : contact.phones())
    if (normalize_duplicate_phone(entry.phone)) return true;
  for (const auto& address : contact.emails())
    if (validate_email(address)) return true;
  return false;
}

struct RowHash {
  std::size_t operator()(const Row* row) const {
    std::size_t seed = row->size();
    for (const auto& cell : *row)
      seed ^= std::hash<std::string>{}(cell) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
  }
};
struct RowEqual {
  bool operator()(const Row* a, const Row* b) const { return *a == *b; }
};

struct RowSetHash {
  std::size_t operator()(const std::vector<std::size_t>& rows) const {
    std::size_t seed = rows.size();
    for (const auto n : rows) seed ^= n + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
  }
};

// Match keys to their indexes in order of first insertion: open addressing over one text
// arena, so a table's tens of thousands of keys cost no allocation each.
class KeyIndex {
 public:
  explicit KeyIndex(std::size_t expected) {
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    slots_.assign(size, EMPTY);
    offsets_.push_back(0);
  }

  // The key's index and whether it was new.
  std::pair<std::size_t, bool> find_or_add(std::string_view key) {
    if ((hashes_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t hash = std::hash<std::string_view>{}(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::size_t slot = slots_[i];
      if (slot == EMPTY) {
        slots_[i] = hashes_.size();
        hashes_.push_back(hash);
        arena_ += key;
        offsets_.push_back(arena_.size());
        return {hashes_.size() - 1, true};
      }
      if (hashes_[slot] == hash && key_at(slot) == key) return {slot, false};
    }
  }

 private:
  static constexpr std::size_t EMPTY = static_cast<std::size_t>(-1);
  std::string_view key_at(std::size_t index) const {
    return std::string_view(arena_).substr(offsets_[index], offsets_[index + 1] - offsets_[index]);
  }
  void grow() {
    std::vector<std::size_t> slots(slots_.size() * 2, EMPTY);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t index = 0; index < hashes_.size(); ++index) {
      std::size_t i = hashes_[index] & mask;
      while (slots[i] != EMPTY) i = (i + 1) & mask;
      slots[i] = index;
    }
    slots_ = std::move(slots);
  }

  std::vector<std::size_t> slots_;
  std::vector<std::size_t> hashes_;
  std::vector<std::size_t> offsets_;  // key k is arena_[offsets_[k], offsets_[k + 1])
  std::string arena_;
};

// The first occurrence of one match key and the rows (indexes into the retained rows) that
// share it; only keys met again allocate a list.
struct KeyOccurrence {
  DuplicateReason reason;
  std::size_t first_row;
  std::size_t entry;  // the key's position among its first row's keys, to find its shown text
  std::vector<std::size_t> later_rows;
  std::size_t last_row() const { return later_rows.empty() ? first_row : later_rows.back(); }
};

// The row's match keys in order: its phones, its e-mail addresses, then the name joined with
// each of those. A key starts with its reason's digit, so "phone 123456" and "email 123456"
// never meet. `keys` keeps its strings between rows; returns how many are in use. `shown`,
// when given, receives the text shown for each key.
std::size_t collect_match_keys(const Contact& contact, std::vector<std::string>& keys,
                               std::vector<DuplicateReason>& reasons, std::vector<std::string>* shown) {
  std::size_t count = 0;
  const auto add = [&](DuplicateReason reason) -> std::string& {
    if (keys.size() <= count) keys.emplace_back();
    if (reasons.size() <= count) reasons.emplace_back();
    reasons[count] = reason;
    std::string& key = keys[count++];
    key.assign(1, static_cast<char>('0' + static_cast<int>(reason)));
    return key;
  };
  for (const auto& entry : contact.phones()) {
    if (auto key = normalize_duplicate_phone(entry.phone)) {
      add(DuplicateReason::Phone) += *key;
      if (shown) shown->push_back(entry.phone);
    }
  }
  for (const auto& address : contact.emails()) {
    if (auto valid = validate_email(address)) {
      add(DuplicateReason::Email) += text::to_lower(*valid);
      if (shown) shown->push_back(address);
    }
  }
  const std::size_t channels = count;
  if (channels == 0) return count;
  const std::string name = contact.display_name();
  const auto name_key = normalize_duplicate_name(name);
  if (!name_key) return count;
  for (std::size_t i = 0; i < channels; ++i) {
    const bool phone = reasons[i] == DuplicateReason::Phone;
    std::string& key = add(phone ? DuplicateReason::NamePhone : DuplicateReason::NameEmail);
    key += *name_key;
    key += '|';
    key.append(keys[i], 1);
    if (shown) shown->push_back(name + " / " + (*shown)[i]);
  }
  return count;
}

std::string shown_text(const Contact& contact, std::size_t entry) {
  std::vector<std::string> keys;
  std::vector<DuplicateReason> reasons;
  std::vector<std::string> shown;
  collect_match_keys(contact, keys, reasons, &shown);
  return entry < shown.size() ? shown[entry] : std::string();
}

}  // namespace

std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::Danger: return "danger";
    case Severity::Warning: return "warning";
    case Severity::Info: return "info";
  }
  return "info";
}

std::string_view warning_kind_name(WarningKind kind) {
  switch (kind) {
    case WarningKind::NoChannelMapping: return "no_channel_mapping";
    case WarningKind::NoNameMapping: return "no_name_mapping";
    case WarningKind::MissingChannel: return "missing_channel";
    case WarningKind::MissingName: return "missing_name";
    case WarningKind::InvalidEmail: return "invalid_email";
    case WarningKind::SuspiciousPhone: return "suspicious_phone";
    case WarningKind::InvalidBirthday: return "invalid_birthday";
    case WarningKind::EmptyAfterMapping: return "empty_after_mapping";
  }
  return "empty_after_mapping";
}

Severity warning_severity(WarningKind kind) {
  switch (kind) {
    case WarningKind::NoChannelMapping: return Severity::Danger;
    case WarningKind::MissingName:
    case WarningKind::EmptyAfterMapping: return Severity::Info;
    case WarningKind::NoNameMapping:
    case WarningKind::MissingChannel:
    case WarningKind::InvalidEmail:
    case WarningKind::SuspiciousPhone:
    case WarningKind::InvalidBirthday: return Severity::Warning;
  }
  return Severity::Warning;
}

std::string_view duplicate_reason_name(DuplicateReason reason) {
  switch (reason) {
    case DuplicateReason::Phone: return "phone";
    case DuplicateReason::Email: return "email";
    case DuplicateReason::NamePhone: return "name_phone";
    case DuplicateReason::NameEmail: return "name_email";
  }
  return "phone";
}

PreviewContact preview_contact(const MappedRow& row) { return preview_contact(row.contact, row.row_number); }

PreviewContact preview_contact(const Contact& contact, std::size_t row_number) {
  return PreviewContact{row_number,         contact.display_name(),      contact.display_phones(),
                        contact.display_emails(), contact.organization,      contact.title,
                        contact.display_addresses(), contact.birthday,     contact.display_websites()};
}

SpreadsheetAnalysis analyze_spreadsheet(std::span<const Row> rows, const ColumnMapping& mapping) {
  return analyze_spreadsheet(rows, mapping, apply_mapping(rows, mapping));
}

SpreadsheetAnalysis analyze_spreadsheet(std::span<const Row> rows, const ColumnMapping& mapping,
                                        const MappingOutcome& outcome) {
  SpreadsheetAnalysis analysis;
  analysis.total_data_rows = outcome.total_rows;
  analysis.contacts_found = outcome.rows.size();

  const auto mapping_warning = [&](WarningKind kind) {
    analysis.warnings.push_back(Warning{kind, warning_severity(kind), 0, {}, {}});
  };
  if (!maps_any(mapping, {ContactField::Phone, ContactField::Email})) mapping_warning(WarningKind::NoChannelMapping);
  if (!maps_any(mapping, {ContactField::FullName, ContactField::FirstName, ContactField::LastName}))
    mapping_warning(WarningKind::NoNameMapping);

  Counter missing_channel, missing_name, invalid_email, suspicious_phone, invalid_birthday;
  for (const MappedRow& mapped : outcome.rows) {
    const std::size_t n = mapped.row_number;
    if (!has_usable_channel(mapped.contact))
      missing_channel.add(n, missing_channel_value(mapped));
    else if (mapped.contact.display_name().empty())
      missing_name.add(n, mapped.phone_text.empty() ? mapped.email_text : mapped.phone_text);

    // Row numbers count the header row as row 1, so the row's cells sit at n - 1.
    const Row& cells = rows[n - 1];
    // Each value of a cell that holds several is checked on its own.
    const std::string* bad_email = nullptr;
    for_each_cell(cells, mapping, ContactField::Email, [&](const std::string& cell) {
      const auto values = split_emails(cell);
      if (std::any_of(values.begin(), values.end(), [](std::string_view v) { return !validate_email(v); }))
        bad_email = &cell;
      return bad_email != nullptr;
    });
    if (bad_email) invalid_email.add(n, *bad_email);
    const std::string* bad_phone = nullptr;
    for_each_cell(cells, mapping, ContactField::Phone, [&](const std::string& cell) {
      const auto values = split_phones(cell);
      if (std::any_of(values.begin(), values.end(), [](std::string_view v) {
            return !normalize_duplicate_phone(v) || has_exponent_pattern(v);
          }))
        bad_phone = &cell;
      return bad_phone != nullptr;
    });
    if (bad_phone) suspicious_phone.add(n, *bad_phone);
    if (mapped.contact.birthday.empty() && !is_blank_birthday(mapped.birthday_text))
      invalid_birthday.add(n, mapped.birthday_text);
  }
  const std::pair<WarningKind, Counter*> row_checks[] = {{WarningKind::MissingChannel, &missing_channel},
                                                         {WarningKind::MissingName, &missing_name},
                                                         {WarningKind::InvalidEmail, &invalid_email},
                                                         {WarningKind::SuspiciousPhone, &suspicious_phone},
                                                         {WarningKind::InvalidBirthday, &invalid_birthday}};
  for (const auto& [kind, counter] : row_checks)
    if (counter->count > 0)
      analysis.warnings.push_back(Warning{kind, warning_severity(kind), counter->count,
                                          std::move(counter->examples), std::move(counter->values)});
  if (outcome.empty_rows > 0)
    analysis.warnings.push_back(Warning{WarningKind::EmptyAfterMapping, Severity::Info, outcome.empty_rows, {}, {}});

  const std::size_t previewed = std::min(outcome.rows.size(), MAX_PREVIEW_ROWS);
  for (std::size_t i = 0; i < previewed; ++i) analysis.preview.push_back(preview_contact(outcome.rows[i]));
  return analysis;
}

std::vector<std::size_t> exact_repeats(std::span<const Row> rows, const ColumnMapping& mapping) {
  std::vector<std::size_t> repeats;
  std::unordered_set<const Row*, RowHash, RowEqual> seen;
  seen.reserve(rows.size());
  for (std::size_t position = 1; position < rows.size(); ++position) {
    if (seen.insert(&rows[position]).second) continue;
    // A repeat of a row that maps to nothing is not worth reporting or removing.
    if (!map_single_row(rows[position], mapping).contact.is_empty()) repeats.push_back(position);
  }
  return repeats;
}

std::vector<Row> filter_duplicate_rows(std::span<const Row> rows, const ColumnMapping& mapping) {
  const std::vector<std::size_t> repeats = exact_repeats(rows, mapping);
  std::vector<Row> kept;
  kept.reserve(rows.size() - repeats.size());
  auto next_repeat = repeats.begin();
  for (std::size_t position = 0; position < rows.size(); ++position) {
    if (next_repeat != repeats.end() && *next_repeat == position) {
      ++next_repeat;
      continue;
    }
    kept.push_back(rows[position]);
  }
  return kept;
}

DuplicateReport find_duplicates(std::span<const Row> rows, const ColumnMapping& mapping) {
  return find_duplicates(rows, mapping, apply_mapping(rows, mapping));
}

DuplicateReport find_duplicates(std::span<const Row> rows, const ColumnMapping& mapping,
                                const MappingOutcome& outcome) {
  DuplicateReport report;

  // A row has about four keys: a phone, an address, and the name with each.
  std::vector<KeyOccurrence> occurrences;
  occurrences.reserve(outcome.rows.size() * 4);
  KeyIndex occurrence_of(outcome.rows.size() * 4);
  std::vector<std::string> keys;
  std::vector<DuplicateReason> reasons;
  for (std::size_t i = 0; i < outcome.rows.size(); ++i) {
    const std::size_t count = collect_match_keys(outcome.rows[i].contact, keys, reasons, nullptr);
    for (std::size_t e = 0; e < count; ++e) {
      const auto [index, inserted] = occurrence_of.find_or_add(keys[e]);
      if (inserted) {
        occurrences.push_back(KeyOccurrence{reasons[e], i, e, {}});
        continue;
      }
      // A row joins a group once, even when two of its columns hold the same number.
      KeyOccurrence& occurrence = occurrences[index];
      if (occurrence.last_row() != i) occurrence.later_rows.push_back(i);
    }
  }

  std::unordered_set<std::vector<std::size_t>, RowSetHash> produced;
  std::vector<bool> in_some_group(rows.size() + 1, false);
  for (const KeyOccurrence& occurrence : occurrences) {
    if (occurrence.later_rows.empty()) continue;
    std::vector<std::size_t> indexes{occurrence.first_row};
    indexes.insert(indexes.end(), occurrence.later_rows.begin(), occurrence.later_rows.end());
    std::vector<std::size_t> numbers;
    numbers.reserve(indexes.size());
    for (const auto i : indexes) numbers.push_back(outcome.rows[i].row_number);
    // The same rows under a narrower reason (name and phone after phone) add nothing.
    if (!produced.insert(numbers).second) continue;
    for (const auto n : numbers) {
      if (!in_some_group[n]) ++report.total_duplicate_rows;
      in_some_group[n] = true;
    }
    ++report.total_groups;
    if (report.groups.size() >= MAX_LISTED_GROUPS) {
      report.limited = true;
      continue;
    }
    DuplicateGroup group{occurrence.reason, shown_text(outcome.rows[occurrence.first_row].contact, occurrence.entry),
                         std::move(numbers), {}};
    for (const auto i : indexes) group.contacts.push_back(preview_contact(outcome.rows[i]));
    report.groups.push_back(std::move(group));
  }
  report.exact_repeats = exact_repeats(rows, mapping).size();
  return report;
}

}  // namespace lumaro
