#include "engine/model.hpp"

#include "engine/phone_parts.hpp"
#include "engine/text/unicode.hpp"

#include <algorithm>

namespace lumaro {
namespace {

constexpr std::string_view SEPARATOR = " \u00B7 ";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string ascii_digits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (is_ascii_digit(c)) digits.push_back(c);
  }
  return digits;
}

// The ASCII members of Unicode White_Space.
bool is_ascii_white_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

bool is_phone_char(char32_t c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '(' || c == ')';
}

// The words of `text` joined by one ASCII space: inner runs of white space collapse, and
// white space at either end goes. With `phone_chars_only`, every character that is neither
// white space nor a phone character is dropped first.
std::string join_words(std::string_view text, bool phone_chars_only) {
  // Text already written so, as most phones are, is copied whole.
  bool after_space = true;  // a space first or twice is not
  bool joined = true;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == ' ') {
      joined = !after_space;
      after_space = true;
    } else {
      joined = b < 0x80 && !is_ascii_white_space(b) && (!phone_chars_only || is_phone_char(b));
      after_space = false;
    }
    if (!joined) break;
  }
  if (joined && (!after_space || text.empty())) return std::string(text);

  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::size_t pos = 0;
  // Kept ASCII characters are copied a run at a time.
  const auto kept_ascii = [&](unsigned char b) {
    return b < 0x80 && !is_ascii_white_space(b) && (!phone_chars_only || is_phone_char(b));
  };
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto b = static_cast<unsigned char>(text[pos]);
    if (kept_ascii(b)) {
      while (pos < text.size() && kept_ascii(static_cast<unsigned char>(text[pos]))) ++pos;
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(text.substr(start, pos - start));
      continue;
    }
    char32_t c = b;
    bool space = false;
    if (b < 0x80) {
      ++pos;
      space = is_ascii_white_space(b);
    } else {
      c = text::next_scalar(text, pos);
      space = text::is_white_space(c);
    }
    if (space) {
      pending_space = !out.empty();
      continue;
    }
    if (phone_chars_only && !is_phone_char(c)) continue;
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

// Given name, one space, family name, trimmed as a whole.
std::string joined_name(const std::string& first, const std::string& last) {
  std::string both;
  both.reserve(first.size() + 1 + last.size());
  both.append(first).append(" ").append(last);
  const std::string_view trimmed = text::trim(both);
  if (trimmed.size() == both.size()) return both;
  return std::string(trimmed);
}

// The names that are set, joined by one space; given and family name alone as before.
std::string joined_name(const std::string& first, const std::string& middle,
                        const std::string& last) {
  if (middle.empty()) return joined_name(first, last);
  return joined_name(joined_name(first, middle), last);
}

// Appends `value` unless it is empty or already held.
void push_unique(std::vector<std::string>& list, std::string value) {
  if (value.empty()) return;
  if (std::find(list.begin(), list.end(), value) != list.end()) return;
  list.push_back(std::move(value));
}

bool has_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (is_ascii_white_space(b)) return true;
      ++pos;
    } else if (text::is_white_space(text::next_scalar(text, pos))) {
      return true;
    }
  }
  return false;
}

bool starts_with_mailto(std::string_view text) {
  constexpr std::string_view prefix = "mailto:";
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

void Contact::push_phone(std::string_view raw, std::string_view ext) {
  const std::string_view trimmed = text::trim(raw);
  std::string_view number = trimmed;
  std::string digits;
  if (auto found = find_extension(trimmed)) {
    number = trimmed.substr(0, found->start);
    digits = std::move(found->digits);
  } else {
    digits = ascii_digits(ext);
  }
  number = number.substr(0, number.find(';'));
  // A phone written in scientific notation by a spreadsheet is rejected with its extension.
  if (has_exponent(number)) return;
  if (std::none_of(number.begin(), number.end(), is_ascii_digit)) return;
  // The kept characters of normalize_phone_display, with white space collapsed, in one pass.
  std::string stored = join_words(number, true);
  if (stored.empty()) return;
  if (phone.empty()) {
    phone = std::move(stored);
    extension = std::move(digits);
  } else {
    extra_phones.push_back(PhoneEntry{std::move(stored), std::move(digits)});
  }
}

void Contact::push_email(std::string_view raw) {
  std::string_view address = text::trim(raw);
  if (starts_with_mailto(address)) address.remove_prefix(7);
  auto valid = validate_email(address);
  if (!valid) return;
  if (email.empty()) {
    email = std::move(*valid);
  } else {
    extra_emails.push_back(std::move(*valid));
  }
}

void Contact::push_address(std::string_view raw) {
  // Each line is trimmed and blank lines dropped, so a multi-line address reads as one line.
  std::string line;
  std::size_t start = 0;
  while (start <= raw.size()) {
    std::size_t end = raw.find('\n', start);
    if (end == std::string_view::npos) end = raw.size();
    const std::string_view piece = text::trim(raw.substr(start, end - start));
    if (!piece.empty()) {
      if (!line.empty()) line.append(", ");
      line.append(piece);
    }
    start = end + 1;
  }
  push_unique(addresses, sanitize_text(line, MAX_ADDRESS_CHARS));
}

void Contact::push_website(std::string_view raw) {
  push_unique(websites, sanitize_text(raw, MAX_WEBSITE_CHARS));
}

void Contact::apply_invariants() {
  if (full_name.empty()) {
    full_name = joined_name(first_name, middle_name, last_name);
    return;
  }
  if (!first_name.empty() || !last_name.empty() || !middle_name.empty()) return;
  // A full name that is the organisation's is a company's, with no given or family name; one
  // that is the phone or the e-mail address stands in for a name that the contact lacks.
  if (full_name == organization || full_name == phone || full_name == email) return;
  // The first word is always taken as the given name, whatever the order in the file.
  const std::string_view full = full_name;
  std::size_t pos = 0;
  while (pos < full.size()) {
    const std::size_t start = pos;
    if (text::is_white_space(text::next_scalar(full, pos))) {
      first_name = std::string(full.substr(0, start));
      last_name = std::string(text::trim(full.substr(pos)));
      return;
    }
  }
  first_name = full_name;
}

bool Contact::is_empty() const {
  return first_name.empty() && last_name.empty() && full_name.empty() && phone.empty() &&
         email.empty() && organization.empty() && middle_name.empty();
}

std::string Contact::display_name() const {
  if (!full_name.empty()) return full_name;
  return joined_name(first_name, middle_name, last_name);
}

std::string Contact::display_phones() const {
  std::string out;
  for (const PhoneEntry& entry : phones()) {
    if (!out.empty()) out.append(SEPARATOR);
    out.append(entry.phone);
    if (!entry.extension.empty()) out.append(" ext. ").append(entry.extension);
  }
  return out;
}

std::string Contact::display_emails() const {
  std::string out;
  for (const std::string& address : emails()) {
    if (!out.empty()) out.append(SEPARATOR);
    out.append(address);
  }
  return out;
}

namespace {

std::string joined_list(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& item : list) {
    if (item.empty()) continue;
    if (!out.empty()) out.append(SEPARATOR);
    out.append(item);
  }
  return out;
}

}  // namespace

std::string Contact::display_addresses() const { return joined_list(addresses); }
std::string Contact::display_websites() const { return joined_list(websites); }

std::vector<PhoneEntry> Contact::phones() const {
  std::vector<PhoneEntry> out;
  if (!phone.empty()) out.push_back(PhoneEntry{phone, extension});
  for (const PhoneEntry& entry : extra_phones) {
    if (!entry.phone.empty()) out.push_back(entry);
  }
  return out;
}

std::vector<std::string> Contact::emails() const {
  std::vector<std::string> out;
  if (!email.empty()) out.push_back(email);
  for (const std::string& address : extra_emails) {
    if (!address.empty()) out.push_back(address);
  }
  return out;
}

std::string sanitize_text(std::string_view text, std::size_t max_chars) {
  if (text.find('\0') == std::string_view::npos && text.find('\r') == std::string_view::npos) {
    return std::string(text::take_chars(text::trim(text), max_chars));
  }
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (c != '\0' && c != '\r') kept.push_back(c);
  }
  return std::string(text::take_chars(text::trim(kept), max_chars));
}

std::string sanitize_owned_text(std::string&& text, std::size_t max_chars) {
  if (text.size() <= max_chars && text.find('\0') == std::string::npos &&
      text.find('\r') == std::string::npos && text::trim(text).size() == text.size()) {
    return std::move(text);
  }
  return sanitize_text(std::string_view(text), max_chars);
}

std::optional<std::string> validate_email(std::string_view text) {
  const std::string_view address = text::trim(text);
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (local.empty() || has_white_space(local)) return std::nullopt;
  if (domain.empty() || has_white_space(domain)) return std::nullopt;
  if (domain.find('.') == std::string_view::npos) return std::nullopt;
  // No empty label: no leading, trailing or doubled dot.
  if (domain.front() == '.' || domain.back() == '.' ||
      domain.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(address);
}

std::string normalize_phone_display(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++pos;
      if (is_phone_char(b) || is_ascii_white_space(b)) kept.push_back(static_cast<char>(b));
      continue;
    }
    if (text::is_white_space(text::next_scalar(text, pos)))
      kept.append(text.substr(start, pos - start));
  }
  return std::string(text::trim(kept));
}

std::optional<std::string> normalize_duplicate_name(std::string_view text) {
  std::string joined = join_words(text, false);
  if (joined.empty()) return std::nullopt;
  return text::to_lower(joined);
}

std::optional<std::string> normalize_duplicate_phone(std::string_view text) {
  std::string digits = ascii_digits(text);
  if (digits.size() == 11 && digits.front() == '8') digits.front() = '7';
  if (digits.size() < 6) return std::nullopt;
  return digits;
}

}  // namespace lumaro
