// model: the one contact record and the rules that normalise its values.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumaro {

struct PhoneEntry {
  std::string phone;
  std::string extension;
  friend bool operator==(const PhoneEntry&, const PhoneEntry&) = default;
};

/// One contact; an empty text means the value is absent.
struct Contact {
  std::string first_name;
  std::string last_name;
  std::string full_name;
  std::string phone;
  std::string extension;
  std::vector<PhoneEntry> extra_phones;
  std::vector<std::string> extra_emails;
  std::string email;
  std::string organization;
  std::string note;

  /// Normalises `raw` and stores it as the primary phone, or appends it; a rejected value
  /// (no digit, scientific notation) leaves the contact unchanged. An extension found in
  /// `raw` wins over the digits of `ext`.
  void push_phone(std::string_view raw, std::string_view ext);
  /// Strips "mailto:", validates, and stores the address as primary or appends it.
  void push_email(std::string_view raw);
  /// Completes the name fields; call once, when the contact is finished. A full name without
  /// given and family names is split into them, unless it equals the organisation.
  void apply_invariants();

  /// No first, last or full name, phone, e-mail or organisation (a note alone is empty).
  bool is_empty() const;
  std::string display_name() const;
  /// Phones joined with " · ", each with " ext. " and its extension when it has one.
  std::string display_phones() const;
  std::string display_emails() const;
  /// The primary pair first when set, then each extra pair with a non-empty phone.
  std::vector<PhoneEntry> phones() const;
  std::vector<std::string> emails() const;

  friend bool operator==(const Contact&, const Contact&) = default;
};

/// Drops NUL and CR, trims Unicode white space, keeps the first `max_chars` characters.
std::string sanitize_text(std::string_view text, std::size_t max_chars);
/// The trimmed address, case kept, when it has one "@", no white space, a non-empty local
/// part and a dotted domain without empty labels; nothing otherwise. "mailto:" is not removed.
std::optional<std::string> validate_email(std::string_view text);
/// Keeps ASCII digits, "+-()" and Unicode white space, then trims; inner runs stay as they are.
std::string normalize_phone_display(std::string_view text);
/// Words joined by one space, lower-cased; nothing for a blank text.
std::optional<std::string> normalize_duplicate_name(std::string_view text);
/// ASCII digits, a leading 8 of 11 digits taken as 7; nothing below 6 digits.
std::optional<std::string> normalize_duplicate_phone(std::string_view text);

}  // namespace lumaro
