/*
 * Pins down how a Contact takes in raw phone, email, address and website strings, completes its
 * name fields and renders itself, and how the free helper functions clean text for display and for
 * duplicate keys. Most tests are tables: a local array pairs inputs with wanted results, and a
 * loop runs the rows with SCOPED_TRACE naming the row in a failure message. Table rows build their
 * own Contact, so no row depends on an earlier one. The order tests push several values into one
 * Contact instead, because whether a value becomes primary or extra depends on what is already
 * stored. Checks use EXPECT, so a failing row does not hide the ones after it.
 */
#include "engine/model.hpp"

#include <gtest/gtest.h>

#include "engine/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using lumaro::Contact;
using lumaro::PhoneEntry;

namespace {

// Appends whole pieces, so a multi-byte character is never split. repeat("я", 300) is 300
// characters but 600 bytes in UTF-8, which lets the cap tests tell a character limit from a byte
// limit.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

}  // namespace

// An extension can come from a marker inside the value or from the second argument, and the marker
// wins: "Durchwahl: 89" with "5" supplied stores "89". Text after the first semicolon is cut, yet
// ";ext=42" still yields its extension. White space runs collapse to one plain space, unlike in
// normalize_phone_display.
TEST(push_phone, stores_the_number_and_its_extension) {
  const struct {
    const char* name;
    // raw and ext are the two arguments of push_phone; phone and extension are the wanted stored
    // values.
    std::string_view raw, ext, phone, extension;
  } rows[] = {
      {"surrounding spaces are trimmed", "  +7 (912) 345-67-89  ", "", "+7 (912) 345-67-89", ""},
      {"russian marker", "+7 (912) 345-67-89 доб. 123", "", "+7 (912) 345-67-89", "123"},
      {"tel uri with parameter", "tel:+1-555-0100;ext=42", "", "+1-555-0100", "42"},
      {"hash", "555 0100 # 7", "", "555 0100", "7"},
      {"dots are dropped", "8.912.345.67.89", "", "89123456789", ""},
      {"marker in the value wins over the supplied one", "+49 30 1234567 Durchwahl: 89", "5",
       "+49 30 1234567", "89"},
      {"digits of the supplied extension", "+1 555 0100", "ext 12", "+1 555 0100", "12"},
      {"supplied extension without digits", "+1 555 0100", "none", "+1 555 0100", ""},
      {"supplied non-ascii digits are dropped", "+1 555 0100", "\u0661\u0662", "+1 555 0100", ""},
      {"groups split by no-break space, tab and two spaces", "(495)\u00A0123\t45  67", "",
       "(495) 123 45 67", ""},
      {"other unicode white space collapses too", "495\u3000123\u0085 45\u2028", "", "495 123 45",
       ""},
      {"text after the first semicolon is cut", "+1 555 0100;type=cell", "", "+1 555 0100", ""},
      {"letters and slashes are dropped", "+1/555/0100 mobile", "", "+15550100", ""},
      {"no country rule", "8 912 345", "", "8 912 345", ""},
      {"extension marker glued to the number", "555-0100x77", "", "555-0100", "77"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Contact c;
    c.push_phone(r.raw, r.ext);
    EXPECT_EQ(c.phone, r.phone);
    EXPECT_EQ(c.extension, r.extension);
    // The first accepted number must land in the primary field alone, not in the extra list as
    // well.
    EXPECT_TRUE(c.extra_phones.empty());
  }
}

// Exponent forms are refused because dropping the letter would leave a plausible but wrong number:
// "12e5" would turn into "125". A value also fails when no ASCII digit is left for the number
// itself, as in "ext 12", where the digits belong to the extension, or "tel;12345", where they
// follow the semicolon.
TEST(push_phone, rejected_values_leave_the_contact_unchanged) {
  const struct {
    const char* name;
    std::string_view raw, ext;
  } rows[] = {
      {"exponent", "12e5", ""},
      {"comma decimal exponent", "1,5E+10", ""},
      {"spreadsheet phone with its extension", "7,9123E+10", "12"},
      {"dot decimal exponent", "7.9123456789E+10", ""},
      {"exponent in arabic-indic digits", "\u0661\u0662e\u0665", ""},
      {"no digit", "n/a", "5"},
      {"only unicode digits", "\u0661\u0662\u0663", ""},
      {"empty", "", "5"},
      {"white space only", " \u00A0 ", ""},
      {"extension only", "ext 12", ""},
      {"digits only after the semicolon", "tel;12345", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Contact c;
    c.first_name = "Anna";
    // With a primary number already present, a wrongly accepted value would show up as an extra
    // phone and break the comparison below.
    c.push_phone("+1 555", "1");
    const Contact before = c;
    c.push_phone(r.raw, r.ext);
    // A supplied extension must not survive its rejected number: "n/a" with "5" leaves the stored
    // extension at "1".
    EXPECT_EQ(c, before);
  }
}

// Repeats are kept here, unlike for addresses and websites: the second copy of the same number
// becomes an extra entry. The rejected "n/a" takes no slot, so "555 0100 # 7" follows directly
// after that copy, with its own extension.
TEST(push_phone, first_value_is_primary_and_the_rest_are_appended_in_order) {
  Contact c;
  c.push_phone("  +7 (912) 345-67-89  ", "");
  c.push_phone("n/a", "");
  c.push_phone("  +7 (912) 345-67-89  ", "");
  c.push_phone("555 0100 # 7", "");
  EXPECT_EQ(c.phone, "+7 (912) 345-67-89");
  EXPECT_EQ(c.extension, "");
  EXPECT_EQ(c.extra_phones,
            (std::vector<PhoneEntry>{{"+7 (912) 345-67-89", ""}, {"555 0100", "7"}}));
}

// Keeps ASCII digits, plus, parentheses, hyphen and white space. Trimming has to come after
// dropping: "a 12 b" first becomes " 12 ", and only then "12". Inner white space is left exactly
// as it was, with no collapsing.
TEST(normalize_phone_display, keeps_digits_signs_and_white_space_then_trims) {
  const struct {
    const char* name;
    std::string_view text, want;
  } rows[] = {
      {"kept as is", "+7 (912) 345-67-89", "+7 (912) 345-67-89"},
      {"letters and punctuation dropped", "tel:+1.555/0100 x", "+15550100"},
      {"inner white space of every kind stays",
       "1\t2\n3\v4\f5\r6\u00857\u00A08\u16809\u20000\u200A1\u20282\u20293\u202F4\u205F5\u30006",
       "1\t2\n3\v4\f5\r6\u00857\u00A08\u16809\u20000\u200A1\u20282\u20293\u202F4\u205F5\u30006"},
      {"ends trimmed after dropping", "a 12 b", "12"},
      {"non-ascii digits dropped", "\u0661 12", "12"},
      {"zero width space dropped", "1\u200B2", "12"},
      {"nothing kept", "n/a", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(lumaro::normalize_phone_display(r.text), r.want);
  }
}

TEST(push_email, strips_mailto_and_stores_valid_addresses) {
  const struct {
    const char* name;
    std::string_view raw, want;
  } rows[] = {
      {"plain", "anna@example.com", "anna@example.com"},
      {"upper-case prefix, case kept", "MAILTO:Anna.Petrova@Example.COM",
       "Anna.Petrova@Example.COM"},
      {"mixed-case prefix", "MailTo:a@b.ru", "a@b.ru"},
      {"surrounding white space", "\u00A0 a@b.ru\t", "a@b.ru"},
      {"white space after the prefix", "mailto: a@b.ru", "a@b.ru"},
      {"unicode local part and domain", "иван@почта.рф", "иван@почта.рф"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Contact c;
    c.push_email(r.raw);
    EXPECT_EQ(c.email, r.want);
    EXPECT_TRUE(c.extra_emails.empty());
  }
}

TEST(push_email, rejected_values_leave_the_contact_unchanged) {
  const struct {
    const char* name;
    std::string_view raw;
  } rows[] = {
      {"domain without a dot", "anna@localhost"},
      {"two dots in a row", "anna@example..com"},
      {"domain ends in a dot", "anna@example.com."},
      {"domain starts with a dot", "anna@.example.com"},
      {"space before the at sign", "anna petrova@example.com"},
      {"nothing before the at sign", "@example.com"},
      {"two at signs", "anna@home@example.com"},
      {"no at sign", "anna.example.com"},
      {"nothing after the at sign", "anna@"},
      {"white space in the domain", "anna@exam ple.com"},
      {"no-break space in the local part", "an\u00A0na@example.com"},
      {"prefix only", "mailto:"},
      {"prefix not at the start", "x mailto:a@b.ru"},
      {"empty", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Contact c;
    // An occupied primary slot means a wrongly accepted address would appear among the extras and
    // be noticed.
    c.push_email("first@example.com");
    const Contact before = c;
    c.push_email(r.raw);
    EXPECT_EQ(c, before);
  }
}

// As with phones, a rejected value takes no slot and an exact repeat is kept. The mailto prefix is
// stripped for extra addresses as well as for the primary one.
TEST(push_email, first_address_is_primary_and_the_rest_are_appended_in_order) {
  Contact c;
  c.push_email("a@b.ru");
  c.push_email("bad");
  c.push_email("a@b.ru");
  c.push_email("mailto:c@d.ru");
  EXPECT_EQ(c.email, "a@b.ru");
  EXPECT_EQ(c.extra_emails, (std::vector<std::string>{"a@b.ru", "c@d.ru"}));
}

TEST(validate_email, returns_the_trimmed_address_only_for_the_right_shape) {
  const struct {
    const char* name;
    std::string_view text;
    std::optional<std::string> want;
  } rows[] = {
      {"trimmed", "  Anna@Example.com\n", "Anna@Example.com"},
      {"any characters and no length rule", "a+b!#$%@x.y", "a+b!#$%@x.y"},
      {"one-letter last label", "a@b.c", "a@b.c"},
      {"mailto is not stripped here", "mailto:a@b.ru", "mailto:a@b.ru"},
      {"no dot", "a@b", std::nullopt},
      {"empty label in the middle", "a@b..c", std::nullopt},
      {"leading dot", "a@.b.c", std::nullopt},
      {"trailing dot", "a@b.c.", std::nullopt},
      {"space before the at sign", "a b@c.d", std::nullopt},
      {"ideographic space after the at sign", "a@c\u3000.d", std::nullopt},
      {"empty local part", "@c.d", std::nullopt},
      {"two at signs", "a@b@c.d", std::nullopt},
      {"blank", " ", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(lumaro::validate_email(r.text), r.want);
  }
}

// An empty full name is joined from the parts. A full name standing alone is split at its first
// run of white space: "Иванов Иван Иванович" gives first name "Иванов" and last name "Иван
// Иванович", with no guess about family-name order. The full name itself is not rewritten, so its
// no-break spaces stay.
TEST(apply_invariants, completes_the_name_fields) {
  const struct {
    const char* name;
    std::string_view first, last, full;
    std::string_view want_first, want_last, want_full;
  } rows[] = {
      {"first name alone", "Anna", "", "", "Anna", "", "Anna"},
      {"last name alone", "", "Petrova", "", "", "Petrova", "Petrova"},
      {"both names", "Anna", "Petrova", "", "Anna", "Petrova", "Anna Petrova"},
      {"full name alone, one word", "", "", "Olga", "Olga", "", "Olga"},
      {"first word is the given name", "", "", "Иванов Иван Иванович", "Иванов", "Иван Иванович",
       "Иванов Иван Иванович"},
      {"split at the first unicode white space", "", "", "Anna\u00A0\u00A0Maria Petrova", "Anna",
       "Maria Petrova", "Anna\u00A0\u00A0Maria Petrova"},
      {"all three set, nothing changes", "A", "B", "C D", "A", "B", "C D"},
      {"full name and first name, nothing changes", "Anna", "", "Dr. Anna P.", "Anna", "",
       "Dr. Anna P."},
      {"all empty stay empty", "", "", "", "", "", ""},
      {"a company's name is not split", "", "", "Apple Computer AG", "", "", "Apple Computer AG"},
      {"a person working there is", "", "", "Tim Cook", "Tim", "Cook", "Tim Cook"},
      {"the phone standing in for a name is not", "", "", "+1 408 996 1010", "", "",
       "+1 408 996 1010"},
      {"nor the address", "", "", "tim@apple.com", "", "", "tim@apple.com"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Contact c;
    c.first_name = r.first;
    c.last_name = r.last;
    c.full_name = r.full;
    c.organization = "Apple Computer AG";
    c.phone = "+1 408 996 1010";
    c.email = "tim@apple.com";
    c.apply_invariants();
    EXPECT_EQ(c.first_name, r.want_first);
    EXPECT_EQ(c.last_name, r.want_last);
    EXPECT_EQ(c.full_name, r.want_full);
  }
}

// A middle name goes between first and last when the full name is built, and its presence turns
// splitting off. The last row starts from the full name that the "middle name alone" row produces,
// so applying the invariants again must not move "Иванович" into first_name.
TEST(apply_invariants, a_middle_name_joins_the_completed_full_name) {
  const struct {
    const char* name;
    std::string_view first, middle, last, full, want_full;
  } rows[] = {
      {"given, middle and family name", "Иван", "Иванович", "Петров", "", "Иван Иванович Петров"},
      {"middle and family name", "", "Q", "Smith", "", "Q Smith"},
      {"middle name alone", "", "Иванович", "", "", "Иванович"},
      {"a full name from the file stays", "Иван", "Иванович", "Петров", "Петров Иван",
       "Петров Иван"},
      {"beside a middle name a full name is not split", "", "Иванович", "", "Петров Иван Иванович",
       "Петров Иван Иванович"},
      {"beside a middle name alone a full name is not split", "", "Иванович", "", "Иванович",
       "Иванович"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Contact c;
    c.first_name = r.first;
    c.middle_name = r.middle;
    c.last_name = r.last;
    c.full_name = r.full;
    c.apply_invariants();
    EXPECT_EQ(c.full_name, r.want_full);
    EXPECT_EQ(c.display_name(), r.want_full);
    // Completion writes the full name only; the parts must come out as they went in.
    EXPECT_EQ(c.middle_name, r.middle);
    EXPECT_EQ(c.first_name, r.first);
    EXPECT_EQ(c.last_name, r.last);
  }
}

// The first address has its lines trimmed, blank lines skipped and the rest joined with a comma
// and a space. That gives "1 Main St, Springfield", so the fourth input is an exact repeat and is
// dropped. Inputs that are empty or blank add nothing.
TEST(push_address_and_website, one_line_each_in_order_without_exact_repeats) {
  Contact c;
  for (const std::string_view raw :
       {"  1 Main St\r\n\n  Springfield \n", "", " \n ", "1 Main St, Springfield", "2 Elm St"})
    c.push_address(raw);
  EXPECT_EQ(c.addresses, (std::vector<std::string>{"1 Main St, Springfield", "2 Elm St"}));
  // The cap counts characters: 1000 of these letters are 2000 bytes in UTF-8.
  c.push_address(repeat("ж", 1200));
  EXPECT_EQ(c.addresses.back(), repeat("ж", 1000));

  // Trimming comes before the repeat check, so the second link matches the first and is dropped.
  for (const std::string_view raw :
       {" https://a.example/x ", "https://a.example/x", "", "www.b.example", "javascript:alert(1)"})
    c.push_website(raw);
  // A website is text: it is neither opened nor checked for its scheme.
  EXPECT_EQ(c.websites, (std::vector<std::string>{"https://a.example/x", "www.b.example",
                                                  "javascript:alert(1)"}));
  c.push_website(repeat("w", 3000));
  EXPECT_EQ(c.websites.back(), repeat("w", 2048));
  // The display joins the stored text in full, without shortening the capped entry.
  EXPECT_EQ(c.display_websites(),
            "https://a.example/x \u00B7 www.b.example \u00B7 javascript:alert(1) \u00B7 " +
                repeat("w", 2048));
  EXPECT_TRUE(c.is_empty());  // addresses and websites alone make no contact
}

// A note and an extension do not make a contact, so the blank sample carries both and must still
// count as empty.
TEST(is_empty, needs_a_name_phone_email_or_organization) {
  Contact blank;
  blank.note = "only a note";
  blank.extension = "12";
  EXPECT_TRUE(blank.is_empty());

  const struct {
    const char* name;
    // A pointer to member lets one loop fill a different field per row.
    std::string Contact::*field;
  } rows[] = {
      {"first_name", &Contact::first_name}, {"last_name", &Contact::last_name},
      {"full_name", &Contact::full_name},   {"phone", &Contact::phone},
      {"email", &Contact::email},           {"organization", &Contact::organization},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Starting from a copy of the blank sample means the one field set next is what flips the
    // result.
    Contact c = blank;
    c.*r.field = "x";
    EXPECT_FALSE(c.is_empty());
  }
}

// apply_invariants is not called here, so display_name has to fall back to first and last name by
// itself while full_name is empty. Once full_name is set it takes precedence over the parts.
TEST(display, name_phones_and_emails) {
  Contact c;
  EXPECT_EQ(c.display_name(), "");
  EXPECT_EQ(c.display_phones(), "");
  EXPECT_EQ(c.display_emails(), "");

  c.last_name = "Petrova";
  EXPECT_EQ(c.display_name(), "Petrova");
  c.first_name = "Anna";
  EXPECT_EQ(c.display_name(), "Anna Petrova");
  c.full_name = "Anna M. Petrova";
  EXPECT_EQ(c.display_name(), "Anna M. Petrova");

  c.phone = "+1 555";
  c.extension = "12";
  // An entry without a number is skipped along with its extension, so "9" must not appear and no
  // doubled separator is left behind.
  c.extra_phones = {{"", "9"}, {"+1 556", ""}};
  EXPECT_EQ(c.display_phones(), "+1 555 ext. 12 \u00B7 +1 556");

  c.email = "a@b.ru";
  c.extra_emails = {"", "c@d.ru"};
  EXPECT_EQ(c.display_emails(), "a@b.ru \u00B7 c@d.ru");
}

TEST(phones_and_emails, primary_first_and_empty_entries_skipped) {
  Contact c;
  EXPECT_TRUE(c.phones().empty());
  EXPECT_TRUE(c.emails().empty());

  c.extension = "5";  // an extension without a phone is not a phone
  c.extra_phones = {{"+1 556", "7"}, {"", "8"}, {"+1 557", ""}};
  c.extra_emails = {"x@y.z", ""};
  // The primary extension "5" must not slide onto the first extra phone, which keeps its own "7".
  EXPECT_EQ(c.phones(), (std::vector<PhoneEntry>{{"+1 556", "7"}, {"+1 557", ""}}));
  EXPECT_EQ(c.emails(), (std::vector<std::string>{"x@y.z"}));

  c.phone = "+1 555";
  c.email = "a@b.c";
  // Once a primary number exists, the extension stored earlier is paired with it and the entry
  // moves to the front.
  EXPECT_EQ(c.phones(),
            (std::vector<PhoneEntry>{{"+1 555", "5"}, {"+1 556", "7"}, {"+1 557", ""}}));
  EXPECT_EQ(c.emails(), (std::vector<std::string>{"a@b.c", "x@y.z"}));
}

// The order of steps matters. Dropping comes first, so "\r a \r" exposes spaces that trimming then
// removes. Capping comes last and is not followed by another trim, so "abc def" cut at 4 stays
// "abc ".
TEST(sanitize_text, drops_nul_and_cr_trims_then_caps_by_characters) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    // Owned strings with the s suffix keep embedded NULs; a plain literal converted through const
    // char* would end at the first one.
    std::string text;
    // Limit in characters, not bytes: "Иванова" capped at 3 gives "Ива", which is 6 bytes in
    // UTF-8.
    std::size_t max;
    std::string want;
  } rows[] = {
      {"nul and cr go, line feed stays", "  a\0b\r\nc  "s, 255, "ab\nc"},
      {"cut after trimming keeps the trailing space", "abc def", 4, "abc "},
      {"other control characters stay", "a\x01\tb\x1F", 255, "a\x01\tb\x1F"},
      {"unicode white space trimmed", "\u00A0\u3000Иван\u2029", 255, "Иван"},
      {"white space exposed by dropping cr is trimmed", "\r a \r", 255, "a"},
      {"cap counts characters", "Иванова", 3, "Ива"},
      {"zero cap", "abc", 0, ""},
      {"only nul and cr", "\0\r\0"s, 255, ""},
      {"short text cap", repeat("я", 300), lumaro::MAX_SHORT_TEXT_CHARS, repeat("я", 255)},
      {"long text cap", repeat("я", 5001), lumaro::MAX_LONG_TEXT_CHARS, repeat("я", 5000)},
      {"long text at the cap", repeat("ab", 2500), lumaro::MAX_LONG_TEXT_CHARS, repeat("ab", 2500)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(lumaro::sanitize_text(r.text, r.max), r.want);
  }
}

// Names that differ only in case or in the kind and amount of white space get the same key.
// Lower-casing depends on position: a capital sigma at the end of a word becomes U+03C2, not the
// ordinary small sigma. Blank input gives nullopt rather than an empty key that unrelated contacts
// would share.
TEST(normalize_duplicate_name, joins_words_and_lower_cases) {
  const struct {
    const char* name;
    std::string_view text;
    std::optional<std::string> want;
  } rows[] = {
      {"ascii", "  Ivan   PETROV ", "ivan petrov"},
      {"cyrillic with no-break space", "ИВАН\u00A0Петров", "иван петров"},
      {"final sigma", "ΟΔΟΣ", "οδο\u03C2"},
      {"tab and line feed between words", "Anna\t\nMaria", "anna maria"},
      {"spaces only", "   ", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(lumaro::normalize_duplicate_name(r.text), r.want);
  }
}

// The key is the ASCII digits alone. With exactly 11 digits a leading 8 becomes 7, so "8 (912)
// 345-67-89" and "+7 912 345-67-89" both give "79123456789"; 10 or 12 digits starting with 8 stay
// as they are. Six digits are enough for a key and five are not. The row with six Arabic-Indic
// digits would pass that length check if they counted, so it shows that they are ignored.
TEST(normalize_duplicate_phone, ascii_digits_with_a_leading_8_of_11_as_7) {
  const struct {
    const char* name;
    std::string_view text;
    std::optional<std::string> want;
  } rows[] = {
      {"leading 8 of 11", "89123456789", "79123456789"},
      {"plus seven", "+7 912 345-67-89", "79123456789"},
      {"eight with punctuation", "8 (912) 345-67-89", "79123456789"},
      {"ten digits starting with 8 unchanged", "8912345678", "8912345678"},
      {"eleven digits starting with 9 unchanged", "99123456789", "99123456789"},
      {"twelve digits starting with 8 unchanged", "891234567890", "891234567890"},
      {"six digits", "12-34-56", "123456"},
      {"five digits", "12-345", std::nullopt},
      {"four digits", "12-34", std::nullopt},
      {"non-ascii digits ignored", "\u0661\u0662\u0663\u0664\u0665\u0666", std::nullopt},
      {"no digits", "n/a", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(lumaro::normalize_duplicate_phone(r.text), r.want);
  }
}
