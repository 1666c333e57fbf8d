#include "engine/duplicates.hpp"

#include <string>
#include <unordered_set>
#include <utility>

#include "engine/model.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

constexpr std::size_t MAX_LISTED_GROUPS = 20;

struct RowHash {
  std::size_t operator()(const Row* row) const {
    std::size_t seed = row->size();
    for (const auto& cell : *row)
      seed ^=
          std::hash<std::string_view>{}(cell) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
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
                               std::vector<DuplicateReason>& reasons,
                               std::vector<std::string>* shown) {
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

std::string_view duplicate_reason_name(DuplicateReason reason) {
  switch (reason) {
    case DuplicateReason::Phone:
      return "phone";
    case DuplicateReason::Email:
      return "email";
    case DuplicateReason::NamePhone:
      return "name_phone";
    case DuplicateReason::NameEmail:
      return "name_email";
  }
  return "phone";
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
    DuplicateGroup group{occurrence.reason,
                         shown_text(outcome.rows[occurrence.first_row].contact, occurrence.entry),
                         std::move(numbers),
                         {}};
    for (const auto i : indexes) group.contacts.push_back(preview_contact(outcome.rows[i]));
    report.groups.push_back(std::move(group));
  }
  report.exact_repeats = exact_repeats(rows, mapping).size();
  return report;
}
}  // namespace lumaro
