// model: the one contact record and the rules that normalise its values.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumaro {

inline constexpr std::size_t MAX_ADDRESS_CHARS = 1000;
inline constexpr std::size_t MAX_WEBSITE_CHARS = 2048;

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
  std::string middle_name;             // a patronymic or the additional names
  std::string title;                   // the job title
  std::vector<std::string> addresses;  // each one line, in the order added, no two equal
  std::string birthday;                // "YYYY-MM-DD", or "--MM-DD" without a year
  std::vector<std::string> websites;   // in the order added, no two equal

  /// Normalises `raw` and stores it as the primary phone, or appends it; a rejected value
  /// (no digit, scientific notation) leaves the contact unchanged. An extension found in
  /// `raw` wins over the digits of `ext`.
  void push_phone(std::string_view raw, std::string_view ext);
  /// Strips "mailto:", validates, and stores the address as primary or appends it.
  void push_email(std::string_view raw);
  /// Stores `raw` as one line (its lines joined by ", "), capped at MAX_ADDRESS_CHARS; a
  /// blank value or one already held is not added.
  void push_address(std::string_view raw);
  /// Stores the trimmed text capped at MAX_WEBSITE_CHARS, as text only; a blank value or
  /// one already held is not added.
  void push_website(std::string_view raw);
  /// Completes the name fields; call once, when the contact is finished. A missing full name
  /// is the given, middle and family names joined by spaces; a full name without given and
  /// family names is split into them, unless it equals the organisation, the phone or the
  /// e-mail address, or the contact has a middle name.
  void apply_invariants();

  /// No first, middle, last or full name, phone, e-mail or organisation (a note, title,
  /// address, birthday or website alone is empty).
  bool is_empty() const;
  std::string display_name() const;
  /// Phones joined with " · ", each with " ext. " and its extension when it has one.
  std::string display_phones() const;
  std::string display_emails() const;
  /// The primary pair first when set, then each extra pair with a non-empty phone.
  std::vector<PhoneEntry> phones() const;
  std::vector<std::string> emails() const;
  /// Addresses and websites joined with " · ".
  std::string display_addresses() const;
  std::string display_websites() const;

  friend bool operator==(const Contact&, const Contact&) = default;
};

/// Drops NUL and CR, trims Unicode white space, keeps the first `max_chars` characters.
std::string sanitize_text(std::string_view text, std::size_t max_chars);
/// sanitize_text, giving back the text itself when there is nothing to drop, trim or cut.
std::string sanitize_owned_text(std::string&& text, std::size_t max_chars);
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
