// contact_generator: finished contacts drawn from a stream of choices, and the round trips of a
// vCard file through the CSV and XLSX exports, for the round-trip test and its fuzz target.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/convert.hpp"
#include "engine/model.hpp"
#include "engine/text/unicode.hpp"
#include "engine/vcf.hpp"

namespace lumaro::testing {

/// Where the generator's choices come from: a fixed pseudo-random sequence, or the bytes of a
/// fuzz input (each choice takes one byte; an exhausted input gives 0 from then on).
class Choices {
 public:
  explicit Choices(std::uint64_t seed) : state_(seed) {}
  explicit Choices(std::string_view bytes) : bytes_(bytes), from_bytes_(true) {}
  /// A number below `bound` (which is at least 1).
  std::size_t next(std::size_t bound) {
    if (from_bytes_) {
      if (bytes_.empty()) return 0;
      const auto b = static_cast<unsigned char>(bytes_.front());
      bytes_.remove_prefix(1);
      return b % bound;
    }
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((state_ >> 33) % bound);
  }
  bool one_in(std::size_t n) { return next(n) == 0; }

 private:
  std::uint64_t state_ = 0;
  std::string_view bytes_;
  bool from_bytes_ = false;
};

namespace detail {

// Pieces of text: every character the vCard writer escapes (backslash, ";", ",", line feed),
// the table writers guard or quote (a leading "=", "+", "-" or "@", the double quote, a
// leading apostrophe), look-alikes of what the reader decodes (an encoded-word, "\n" written
// out, a quoted-printable "=41"), Cyrillic, CJK, emoji and other white space inside a text.
inline constexpr std::string_view WORDS[] = {
    "Anna",
    "Smith",
    "O'Brien",
    "R&D",
    "Acme",
    "x",
    "Иванова",
    "Пётр",
    "ООО «Ромашка»",
    "Ёжик",
    "山田太郎",
    "株式会社",
    "ソニー表",
    "김민준",
    "😀",
    "👨‍👩‍👧",
    "🇷🇺",
    "e\u0301",
    "Müller",
    "García",
    "Łódź",
    "a\u00A0b",
    "全角\u3000空白",
    "\\",
    ";",
    ",",
    ":",
    "\"",
    "'",
    "=",
    "+",
    "-",
    "@",
    "<b>&amp;",
    "\\n",
    "\\;",
    "=41",
    "=?utf-8?q?Anna?=",
    ":::",
    "\t",
    "'=1+1",
    "-5",
    "+7",
    "@home",
    "=SUM(A1)",
    "null",
    "0042",
    "1e5",
    "end:vcard",
};

inline std::string word(Choices& choices) {
  return std::string(WORDS[choices.next(std::size(WORDS))]);
}

// A text of about `words` pieces joined by spaces (or line breaks when `lines`), cleaned as
// the readers clean a value and then trimmed again, so that a text cut at its cap does not
// end in white space that a second reading would trim.
inline std::string text_of(Choices& choices, std::size_t words, std::size_t cap, bool lines) {
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) {
      const std::size_t gap = choices.next(lines ? 6 : 8);
      out += gap == 0 && lines ? "\n" : gap == 1 && lines ? "\n\n  " : gap == 2 ? "  " : " ";
    }
    out += word(choices);
  }
  std::string clean = sanitize_text(out, cap);
  while (true) {
    const std::string_view trimmed = text::trim(clean);
    if (trimmed.size() == clean.size()) return clean;
    clean = std::string(trimmed);
  }
}

// A text of exactly `cap` characters, the longest a field keeps.
inline std::string text_at_cap(Choices& choices, std::size_t cap) {
  std::string out = choices.one_in(2) ? "я" : "x";
  for (std::size_t chars = 1; chars < cap; ++chars)
    out += choices.one_in(3) ? "ж" : choices.one_in(2) ? "," : "y";
  return out;
}

inline constexpr std::string_view PHONES[] = {"+7 (912) 345-67-89",
                                              "8 800 555-35-35",
                                              "+1 555 0100",
                                              "(495) 123-45-67",
                                              "-123 45",
                                              "+49 30 1234567 ext. 12",
                                              "+7 495 123-45-67 доб. 101",
                                              "555-0199",
                                              "+44 20 7946 0958",
                                              "=2 34",
                                              "007",
                                              "+380 44 123 4567"};

inline constexpr std::string_view EMAILS[] = {"anna@example.com",
                                              "+tag@example.org",
                                              "-dash@example.net",
                                              "=eq@example.ru",
                                              "o'brien@example.ie",
                                              "a;b@example.com",
                                              "a,b@example.com",
                                              "иван@пример.рф",
                                              "\"quoted\"@example.com",
                                              "user.name+box@sub.example.co.uk",
                                              "x@y.z"};

}  // namespace detail

/// Contacts as the readers finish them: texts cleaned and within their caps, phones and
/// addresses as push_phone and push_email store them, apply_invariants called. Names, the
/// organisation and the note take every piece above; some texts are exactly at their cap.
inline std::vector<Contact> generate_contacts(Choices& choices, std::size_t count) {
  using namespace detail;
  std::vector<Contact> out;
  out.reserve(count);
  while (out.size() < count) {
    Contact c;
    const std::size_t form = choices.next(8);
    const auto short_text = [&] {
      if (choices.one_in(40)) return text_at_cap(choices, MAX_SHORT_TEXT_CHARS);
      return text_of(choices, 1 + choices.next(3), MAX_SHORT_TEXT_CHARS, false);
    };
    if (form != 0) c.first_name = short_text();
    if (form != 0 && form != 1) c.last_name = short_text();
    if (form == 2 || form == 3 || choices.one_in(4)) c.full_name = short_text();
    if (form != 0 && choices.one_in(4)) c.middle_name = short_text();
    if (choices.one_in(4)) c.title = short_text();
    if (choices.one_in(4))
      c.push_address(text_of(choices, 1 + choices.next(8), MAX_ADDRESS_CHARS, false));
    if (choices.one_in(6)) c.push_website("https://example.com/" + text_of(choices, 1, 100, false));
    if (choices.one_in(4)) c.birthday = choices.one_in(2) ? "1980-05-21" : "--12-31";
    if (choices.one_in(2)) c.organization = short_text();
    // A company's card: its full name is its organisation's.
    if (form == 0 && choices.one_in(2)) c.full_name = c.organization;
    const std::size_t phones = choices.next(4);
    for (std::size_t i = 0; i < phones; ++i) {
      const std::size_t ext = choices.next(4);
      c.push_phone(PHONES[choices.next(std::size(PHONES))],
                   ext == 0 ? std::to_string(choices.next(1000)) : "");
    }
    const std::size_t emails = choices.next(4);
    for (std::size_t i = 0; i < emails; ++i) c.push_email(EMAILS[choices.next(std::size(EMAILS))]);
    if (choices.one_in(2)) {
      c.note = choices.one_in(30)
                   ? text_at_cap(choices, MAX_LONG_TEXT_CHARS)
                   : text_of(choices, 1 + choices.next(200), MAX_LONG_TEXT_CHARS, true);
    }
    // A second address with line breaks and commas, and one at its cap.
    if (choices.one_in(6)) {
      c.push_address(choices.one_in(10)
                         ? text_at_cap(choices, MAX_ADDRESS_CHARS)
                         : text_of(choices, 1 + choices.next(12), MAX_ADDRESS_CHARS, true));
    }
    c.apply_invariants();
    if (!c.is_empty()) out.push_back(std::move(c));
  }
  return out;
}

/// What reading a written vCard file gives for a generated contact. The losses by design: a
/// contact without any name reads its FN line, which stands in for the name (organisation,
/// phone or e-mail address), as its full name; a full name composed of a given and a family
/// name of together more than 255 characters is cut to 255, as every FN is.
inline Contact as_read_back(Contact c) {
  if (c.first_name.empty() && c.last_name.empty() && c.full_name.empty())
    c.full_name = !c.organization.empty() ? c.organization : !c.phone.empty() ? c.phone : c.email;
  c.full_name = std::string(text::trim(text::take_chars(c.full_name, MAX_SHORT_TEXT_CHARS)));
  return c;
}

/// What a contact read from a vCard file gives after the trip through a table and back. The
/// apostrophe that the formula guard of the table writers puts before a text starting with
/// "=", "+", "-" or "@" is taken away again when the table is read, so the one change is that
/// a full name that stood for the phone or the address no longer equals it, so it is split
/// into names.
inline Contact as_through_table(Contact c) {
  c.apply_invariants();
  return c;
}

/// The contacts of a vCard file converted to CSV (or XLSX) and that table converted back to
/// vCard; the error of the first step that fails otherwise.
inline Result<std::vector<Contact>> through_table(std::string_view vcf, bool csv) {
  auto table = convert_with_settings("contacts.vcf", vcf, {}, 0, std::nullopt, csv);
  if (!table) return table.error();
  auto back = convert_with_settings(csv ? "contacts.csv" : "contacts.xlsx", table->bytes, {}, 0,
                                    std::nullopt, false);
  if (!back) return back.error();
  return parse_vcf(back->bytes);
}

/// The first field in which two contacts differ, as "field: want | got"; nothing when equal.
inline std::optional<std::string> first_difference(const Contact& want, const Contact& got) {
  const auto differ = [](const char* field, const std::string& a, const std::string& b) {
    return std::string(field) + ": \"" + a + "\" | \"" + b + "\"";
  };
  if (want.first_name != got.first_name)
    return differ("first name", want.first_name, got.first_name);
  if (want.last_name != got.last_name) return differ("last name", want.last_name, got.last_name);
  if (want.full_name != got.full_name) return differ("full name", want.full_name, got.full_name);
  if (want.middle_name != got.middle_name)
    return differ("middle name", want.middle_name, got.middle_name);
  if (want.birthday != got.birthday) return differ("birthday", want.birthday, got.birthday);
  const auto lines = [](const std::vector<std::string>& all) {
    std::string joined;
    for (const std::string& one : all) joined += one + " / ";
    return joined;
  };
  if (want.websites != got.websites)
    return differ("websites", lines(want.websites), lines(got.websites));
  if (want.organization != got.organization)
    return differ("organisation", want.organization, got.organization);
  if (want.note != got.note) return differ("note", want.note, got.note);
  if (want.title != got.title) return differ("title", want.title, got.title);
  if (want.addresses != got.addresses)
    return differ("addresses", lines(want.addresses), lines(got.addresses));
  const auto phones = [](const Contact& c) {
    std::string all;
    for (const PhoneEntry& p : c.phones()) all += p.phone + " ext " + p.extension + " / ";
    return all;
  };
  if (phones(want) != phones(got)) return differ("phones", phones(want), phones(got));
  const auto emails = [](const Contact& c) {
    std::string all;
    for (const std::string& e : c.emails()) all += e + " / ";
    return all;
  };
  if (emails(want) != emails(got)) return differ("e-mail addresses", emails(want), emails(got));
  return std::nullopt;
}

}  // namespace lumaro::testing
