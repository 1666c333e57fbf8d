/*
 * Checks the vCard reader and writer through tables of input and expected output: each row names
 * its case for the failure trace, and one loop runs the table. Expected contacts are built with a
 * chained builder, and whole contacts are mostly compared, so a field filled by mistake fails as
 * surely as one missing. The tests start with what a card's properties turn into, then cover
 * character sets, limits and reading on several threads, where the result of one thread is the
 * reference. After them come the single steps of decoding and escaping, the writer's exact bytes,
 * and texts that are written and read back. The last test reads exported files from the test data
 * directory.
 */
#include "engine/vcf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/contact_generator.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
// Readable failure messages for contacts.
void PrintTo(const Contact& c, std::ostream* os) {
  *os << "{first=\"" << c.first_name << "\" last=\"" << c.last_name << "\" full=\"" << c.full_name
      << "\" phone=\"" << c.phone << "\" ext=\"" << c.extension << "\" extra_phones=[";
  // Phone and extension print as a pair, so an entry with an empty extension shows as (555,) and
  // cannot be taken for another one. GoogleTest finds this function by argument-dependent lookup,
  // which is why it has to stay in the namespace of Contact.
  for (const auto& p : c.extra_phones) *os << "(" << p.phone << "," << p.extension << ")";
  *os << "] email=\"" << c.email << "\" extra_emails=[";
  for (const auto& e : c.extra_emails) *os << e << ",";
  *os << "] org=\"" << c.organization << "\" note=\"" << c.note << "\" middle=\"" << c.middle_name
      << "\" title=\"" << c.title << "\" addresses=[";
  for (const auto& a : c.addresses) *os << a << "|";
  *os << "] birthday=\"" << c.birthday << "\" websites=[";
  for (const auto& w : c.websites) *os << w << "|";
  *os << "]}";
}
}  // namespace lumaro

using lumaro::Contact;
using lumaro::ErrorKind;
using lumaro::PhoneEntry;
using lumaro::VcfParameter;

namespace {

// Builds an expected contact field by field.
struct Make {
  // Starts as a default contact, so whatever a row does not set is expected to be empty in the
  // result.
  Contact c;
  // The comma expression does the assignment first and then yields *this, so the return statement
  // gives back the builder and calls can be chained. The argument is taken by value and moved, so
  // literals and temporaries both work. The setters below follow the same pattern, and their order
  // in a chain does not matter.
  Make& first(std::string v) { return c.first_name = std::move(v), *this; }
  Make& last(std::string v) { return c.last_name = std::move(v), *this; }
  Make& full(std::string v) { return c.full_name = std::move(v), *this; }
  Make& phone(std::string v) { return c.phone = std::move(v), *this; }
  Make& extension(std::string v) { return c.extension = std::move(v), *this; }
  Make& extra_phones(std::vector<PhoneEntry> v) { return c.extra_phones = std::move(v), *this; }
  Make& extra_emails(std::vector<std::string> v) { return c.extra_emails = std::move(v), *this; }
  Make& email(std::string v) { return c.email = std::move(v), *this; }
  Make& org(std::string v) { return c.organization = std::move(v), *this; }
  Make& note(std::string v) { return c.note = std::move(v), *this; }
  Make& middle(std::string v) { return c.middle_name = std::move(v), *this; }
  Make& title(std::string v) { return c.title = std::move(v), *this; }
  Make& addresses(std::vector<std::string> v) { return c.addresses = std::move(v), *this; }
  Make& birthday(std::string v) { return c.birthday = std::move(v), *this; }
  Make& websites(std::vector<std::string> v) { return c.websites = std::move(v), *this; }
  // The conversion is implicit, so a chain can stand directly in a braced list of contacts. It
  // copies the contact, so the result does not depend on the temporary builder, which is gone at
  // the end of the expression.
  operator Contact() const { return c; }
};

// The UTF-8 bytes of U+FFFD, the character expected where a byte cannot be decoded.
const std::string FFFD = "\xEF\xBF\xBD";

// The body has to end its own last line. Without the final line break END:VCARD would run on from
// the last value and the card would stay open. A body may also contain END:VCARD and BEGIN:VCARD
// lines, which makes several cards of it.
std::string card(const std::string& body) { return "BEGIN:VCARD\n" + body + "END:VCARD\n"; }

// Copies s n times into one string reserved up front; n of zero gives an empty string. The size
// counts bytes, so repeat("я", 6000) is 12000 bytes long.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A parse error is recorded as a failure here and the caller goes on with an empty list. A row
// that expects no contacts therefore still fails when the parser reports an error. The message is
// evaluated only when the check fails, so error() is not called on a successful result.
std::vector<Contact> parse_ok(std::string_view text) {
  auto result = lumaro::parse_vcf(text);
  EXPECT_TRUE(result.has_value()) << result.error().message();
  return result ? *result : std::vector<Contact>{};
}

// The file is opened in binary mode so that its CR LF pairs and legacy bytes arrive unchanged on
// every platform. A file that cannot be opened records a failure with its name and gives an empty
// string, which then fails the caller's check of the contact count.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(LUMARO_TEST_DATA) + "/vcf/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The physical lines of written text, without their CR LF.
std::vector<std::string> physical_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only the pair CR LF separates lines here. For "A\r\n\r\n" the pairs are found at 1 and 3,
  // which gives the lines "A" and "", and start ends at 5, the size of the text. If anything
  // followed the last pair, start would stop short of the size and the check below would fail.
  for (std::size_t crlf; (crlf = text.find("\r\n", start)) != std::string::npos; start = crlf + 2)
    lines.push_back(text.substr(start, crlf - start));
  EXPECT_EQ(start, text.size()) << "text does not end in CR LF";
  return lines;
}

}  // namespace

// Several rows rest on derived values. An FN without a usable N is split at its first white space,
// so "Anna Maria" also gives first and last name. An N without an FN gives the full name in the
// order first, middle, last: "Smith;John;Q;Dr;Jr" reads as "John Q Smith", with the last two
// components left out. Unfolding takes away exactly one white-space character, so "NOTE:long"
// followed by a line of two spaces, a TAB and "note" keeps one space and the TAB.
TEST(parse_vcf, reads_each_feature_as_the_reading_rules_say) {
  const struct {
    const char* what;
    // A std::string, since many rows are put together by card() and repeat(). Literals with
    // control characters are split after the hex escape, because in "\x01b" the letter b would
    // count as another hex digit.
    std::string text;
    // The complete list in file order. An empty list says that the text is read without an error
    // but yields no contact.
    std::vector<Contact> want;
  } rows[] = {
      {"CR alone ends lines",
       "BEGIN:VCARD\rFN:Anna\rEND:VCARD\r",
       {Make().first("Anna").full("Anna")}},
      {"CR LF ends lines",
       "BEGIN:VCARD\r\nFN:Anna\r\nEND:VCARD\r\n",
       {Make().first("Anna").full("Anna")}},
      {"lower-case keywords",
       "begin:vcard\nfn:Anna\nend:vcard",
       {Make().first("Anna").full("Anna")}},
      {"keywords in full Unicode upper case: a dotless i reads as I",
       "beg\xC4\xB1n:vcard\nfn:Anna\nend:vcard",
       {Make().first("Anna").full("Anna")}},
      {"keywords with white space around them",
       "  BEGIN:VCARD \nFN:Anna\t\nEND:VCARD \t\n",
       {Make().first("Anna").full("Anna")}},
      {"group prefix dropped",
       card("item1.TEL;TYPE=CELL:+1 555 0100\n"),
       {Make().phone("+1 555 0100")}},
      {"a continuation line loses its folding space",
       card("FN:A\nNOTE:first part\n second part\n"),
       {Make().first("A").full("A").note("first partsecond part")}},
      {"a continuation line loses one white-space character only",
       card("FN:A\nNOTE:long\n  \tnote\nORG:Acme 1715\n  EST\nTEL:+1 555\n\t0100\n"),
       {Make().first("A").full("A").phone("+1 5550100").org("Acme 1715 EST").note("long \tnote")}},
      {"continuation after an empty line belongs to the empty line",
       card("FN:A\nNOTE:kept\n\n lost\n"),
       {Make().first("A").full("A").note("kept")}},
      {"quoted-printable soft line break",
       card("FN:A\nNOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=D0=9F=D1=80=D0=B8=\n"
            "=D0=B2=D0=B5=D1=82\n"),
       {Make().first("A").full("A").note("Привет")}},
      {"quoted-printable in a declared character set",
       card("FN;CHARSET=WINDOWS-1251;ENCODING=QUOTED-PRINTABLE:=CF=F0=E8=E2=E5=F2\n"),
       {Make().first("Привет").full("Привет")}},
      {"a character set that names nothing: the bytes as they read best",
       card("FN;CHARSET=NO-SUCH-SET;ENCODING=QUOTED-PRINTABLE:=CF=F0=E8=E2=E5=F2\n"),
       {Make().first("Привет").full("Привет")}},
      {"a character set in double quotes",
       card("FN;CHARSET=\"koi8-r\";ENCODING=QUOTED-PRINTABLE:=F0=D2\n"),
       {Make().first("Пр").full("Пр")}},
      {"encoding parameter in any case",
       card("FN;encoding=Quoted-Printable;charset=koi8-r:=F0=D2=C9\n"),
       {Make().first("При").full("При")}},
      {"bare QUOTED-PRINTABLE neither joins nor decodes",
       card("NOTE;QUOTED-PRINTABLE:=41=\nFN:B\n"),
       {Make().first("B").full("B").note("=41=")}},
      {"a plain value ending in = is not joined",
       card("NOTE:a=\nFN:B\n"),
       {Make().first("B").full("B").note("a=")}},
      {"UTF-8 q encoded-word",
       card("FN:=?utf-8?q?Anna_Maria?=\n"),
       {Make().first("Anna").last("Maria").full("Anna Maria")}},
      {"UTF-8 q encoded-word in upper case",
       card("FN:=?UTF-8?Q?=D0=90=D0=BD=D1=8F?=\n"),
       {Make().first("Аня").full("Аня")}},
      {"b encoded-word stays as it is",
       card("FN:=?utf-8?b?QW5uYQ==?=\n"),
       {Make().first("=?utf-8?b?QW5uYQ==?=").full("=?utf-8?b?QW5uYQ==?=")}},
      {"escapes",
       card("FN:A\nNOTE:line1\\nline2\\, more\\; end\\q\n"),
       {Make().first("A").full("A").note("line1\nline2, more; endq")}},
      {"a backslash before any other character gives that character",
       card("FN:A\nNOTE:say \\\"hi\\\" at http\\://x \\\\ \\ж\n"),
       {Make().first("A").full("A").note("say \"hi\" at http://x \\ ж")}},
      {"escaped backslash, capital N and a final backslash",
       card("FN:A\nNOTE:a\\\\b\\Nc\\\n"),
       {Make().first("A").full("A").note("a\\b\nc\\")}},
      {"later colons belong to the value",
       card("FN:A\nNOTE:see: http://x\n"),
       {Make().first("A").full("A").note("see: http://x")}},
      {"N with five components",
       card("N:Smith;John;Q;Dr;Jr\n"),
       {Make().first("John").last("Smith").middle("Q").full("John Q Smith")}},
      {"N without a semicolon", card("N:Smith\n"), {Make().last("Smith").full("Smith")}},
      {"an escaped semicolon stays in its N component",
       card("N:Stark;Industries\\; R&D;;;\n"),
       {Make().first("Industries; R&D").last("Stark").full("Industries; R&D Stark")}},
      {"an escaped backslash before a semicolon does not escape it",
       card("N:Smith\\\\;John\n"),
       {Make().first("John").last("Smith\\").full("John Smith\\")}},
      {"the first non-empty FN wins",
       card("FN:\nFN:Anna\nFN:Olga\n"),
       {Make().first("Anna").full("Anna")}},
      {"the first N wins",
       card("N:Smith;John\nFN:John Smith\nN:Doe;Jane\nN:Doe\n"),
       {Make().first("John").last("Smith").full("John Smith")}},
      {"an N without any name does not hide a later one",
       card("N:;;;;\nN:Doe;Jane\n"),
       {Make().first("Jane").last("Doe").full("Jane Doe")}},
      {"two TEL lines",
       card("FN:A\nTEL:+1 555 0100\nTEL;TYPE=HOME:555-0101 ext. 7\n"),
       {Make().first("A").full("A").phone("+1 555 0100").extra_phones({{"555-0101", "7"}})}},
      {"TEL extension only from the value",
       card("TEL:+7 495 123-45-67 ext. 101\n"),
       {Make().phone("+7 495 123-45-67").extension("101")}},
      {"EMAIL lines, a rejected one skipped",
       card("FN:A\nEMAIL:a@example.com\nEMAIL:not-an-address\nEMAIL:mailto:b@example.org\n"),
       {Make().first("A").full("A").extra_emails({"b@example.org"}).email("a@example.com")}},
      {"ORG semicolons become spaces", card("ORG:Acme;Sales\n"), {Make().org("Acme Sales")}},
      {"ORG with an escaped semicolon and empty units", card("ORG:A\\;B;;\n"), {Make().org("A;B")}},
      {"ORG units joined by one space",
       card("ORG:Stark\\; R&D ; Sales;; Dept\n"),
       {Make().org("Stark; R&D Sales Dept")}},
      {"only the first non-empty ORG counts",
       card("FN:A\nORG:\nORG:One\nORG:Two\n"),
       {Make().first("A").full("A").org("One")}},
      {"NOTE properties joined in order, each text once",
       card("FN:A\nNOTE: \nNOTE:first\nNOTE:second\\nline\nNOTE:first\nNOTE:second\\nline\n"
            "NOTE:third\n"),
       {Make().first("A").full("A").note("first\nsecond\nline\nthird")}},
      {"control characters removed, TAB and line feed kept",
       card(std::string("FN:A\nNOTE:a\x01"
                        "b\x7F"
                        "c\td\\ne\x1F\n")),
       {Make().first("A").full("A").note("abc\td\ne")}},
      {"a card with only a NOTE is dropped", card("NOTE:just a note\n"), {}},
      {"a card whose only TEL is rejected is dropped", card("TEL:n/a\nNOTE:x\n"), {}},
      {"nested BEGIN loses the outer card",
       "BEGIN:VCARD\nFN:A\nBEGIN:VCARD\nFN:B\nEND:VCARD\n",
       {Make().first("B").full("B")}},
      {"a final card without END is lost",
       card("FN:A\n") + "BEGIN:VCARD\nFN:B\n",
       {Make().first("A").full("A")}},
      {"no BEGIN at all", "FN:A\nEND:VCARD\n", {}},
      {"lines outside cards, unknown properties and lines without a colon",
       "FN:Outside\n" + card("GEO:;;Street\nX-FN:No\nFN\nFN:In\n") + "TEL:+1 555\n",
       {Make().first("In").full("In")}},
      {"empty text", "", {}},
      {"a file of only folding lines", repeat(" folded\n", 1000), {}},
      {"full name split at the first white space",
       card("FN:Иванов Иван Иванович\n"),
       {Make().first("Иванов").last("Иван Иванович").full("Иванов Иван Иванович")}},
  };
  // EXPECT is used inside the loop, so one failing row does not hide the rows after it; the trace
  // tells which row failed.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(parse_ok(r.text), r.want);
  }
}

// An address is put together from the seven ADR components in the order third, second, first, then
// fourth to seventh. "PO 7;Suite 5;15 Crescent Dr;Albany;NY;12345;USA" becomes "15 Crescent Dr,
// Suite 5, PO 7, Albany, NY, 12345, USA". LABEL lines can only be judged once the card is
// complete, since an ADR after them also makes them void, and they have to be forgotten when the
// next card starts.
TEST(parse_vcf, reads_middle_name_title_addresses_birthday_and_websites) {
  const struct {
    const char* what;
    std::string body;
    // A default contact marks a body that must give no contact at all, so such a row cannot be
    // confused with one that expects an empty contact.
    Contact want;
  } rows[] = {
      {"additional names, a list joined by spaces", "N:Doe;John;Richter,James;Mr.;Sr.\n",
       Make().first("John").last("Doe").middle("Richter James").full("John Richter James Doe")},
      {"an escaped comma stays in the additional names", "N:Doe;John;Richter\\, James;;\n",
       Make().first("John").last("Doe").middle("Richter, James").full("John Richter, James Doe")},
      {"the first N gives the middle name too", "N:Doe;John;Q;;\nN:Roe;Jane;R\nFN:J\n",
       Make().first("John").last("Doe").middle("Q").full("J")},
      {"the first non-empty TITLE wins", "FN:A\nTITLE:\nTITLE:Money Counter\nTITLE:Other\n",
       Make().first("A").full("A").title("Money Counter")},
      {"ADR in reading order, empty components left out",
       "FN:A\nADR;TYPE=HOME:PO 7;Suite 5;15 Crescent Dr;Albany;NY;12345;USA\n",
       Make().first("A").full("A").addresses(
           {"15 Crescent Dr, Suite 5, PO 7, Albany, NY, 12345, USA"})},
      {"line breaks, escaped and trailing commas of a component",
       "FN:A\nADR:;;Street4\\nBuilding 6\\, ;New York;;12345;USA\nADR:;;Alley 5,;NY;;;\n",
       Make().first("A").full("A").addresses(
           {"Street4, Building 6, New York, 12345, USA", "Alley 5, NY"})},
      {"every ADR, exact repeats dropped, an empty one ignored",
       "FN:A\nADR:;;1 Main St;;;;\nADR:;;;;;;\nitem1.ADR:;;2 Main St;;;;\nADR:;;1 Main St;;;;\n",
       Make().first("A").full("A").addresses({"1 Main St", "2 Main St"})},
      {"quoted-printable ADR of vCard 2.1",
       "FN:A\nADR;WORK;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;=D0=A3=D0=BB. "
       "1;=D0=9C=D1=81=D0=BA;;;\n",
       Make().first("A").full("A").addresses({"Ул. 1, Мск"})},
      {"LABEL lines when there is no ADR", "FN:A\nLABEL;TYPE=HOME:1 Main St\\nSpringfield\\n\n",
       Make().first("A").full("A").addresses({"1 Main St, Springfield"})},
      {"LABEL ignored beside an ADR, before or after it",
       "FN:A\nLABEL:Formatted\nADR:;;1 Main St;;;;\nLABEL:Other\n",
       Make().first("A").full("A").addresses({"1 Main St"})},
      {"labels of a card do not reach the next one",
       "FN:A\nLABEL:Lost\nEND:VCARD\nBEGIN:VCARD\nFN:B\nADR:;;Kept;;;;\n",
       Make().first("B").full("B").addresses({"Kept"})},
      {"every URL, an escaped colon read as a colon",
       "FN:A\nURL:www.company.com\nitem2.URL;type=pref:http\\://www.ibm.com\nURL:www.company.com\n",
       Make().first("A").full("A").websites({"www.company.com", "http://www.ibm.com"})},
      {"a note, title, address, birthday or website alone makes no contact",
       "TITLE:T\nADR:;;S;;;;\nBDAY:1980-01-01\nURL:http://x.org\n", Make()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto got = parse_ok(card(r.body));
    // Has to come before the access to got.back(), which is undefined on the empty list that these
    // rows expect.
    if (r.want == Contact()) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    // A body may close a card of its own first; the last card is the one checked.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), r.want);
  }
}

// A date is accepted only if it exists: 29 February passes for 2000 but not for 1900, and it
// passes without a year because there is none to test it against. The accepted years start at
// 1800, so 1604 is refused on its own; with X-APPLE-OMIT-YEAR=1604 the same year means that none
// is known, and "1604-03-15" becomes "--03-15". A time after the date is cut off.
TEST(parse_vcf, reads_the_birthday_forms_of_each_version) {
  const struct {
    // May hold more than one line: in the last two rows an empty BDAY gives way to a later one,
    // and a valid one keeps its place against a later one.
    const char* body;
    const char* want;  // empty: no birthday
  } rows[] = {
      {"BDAY:19800322", "1980-03-22"},
      {"BDAY;value=date:1987-09-07", "1987-09-07"},
      {"BDAY:--0907", "--09-07"},
      {"BDAY:--09-07", "--09-07"},
      {"BDAY:1987-09-07T10:30:00Z", "1987-09-07"},
      {"BDAY:19870907T103000", "1987-09-07"},
      {"BDAY:--0229", "--02-29"},
      {"BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-15", "--03-15"},
      {"BDAY:1604-03-15", ""},
      {"BDAY:1990-02-31", ""},
      {"BDAY:1799-12-31", ""},
      {"BDAY:1800-01-01", "1800-01-01"},
      {"BDAY:1900-02-29", ""},
      {"BDAY:2000-02-29", "2000-02-29"},
      {"BDAY:87-09-07", ""},
      {"BDAY:1987-09", ""},
      {"BDAY;VALUE=text:circa 1800", ""},
      {"BDAY:9999-01-01", ""},
      {"BDAY:\nBDAY:1987-09-07", "1987-09-07"},
      {"BDAY:1987-09-07\nBDAY:1988-01-01", "1987-09-07"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.body);
    // The FN line is needed, because a birthday alone makes no contact and there would be nothing
    // to look at.
    const auto got = parse_ok(card(std::string("FN:A\n") + r.body + "\n"));
    // Stops the test here if the count is wrong, since got[0] is read next.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].birthday, r.want);
  }
}

// A quoted-printable value ending in "=" normally takes the next line into itself. If it took the
// END line, the card would stay open and be lost, so the join has to stop before a keyword line,
// also one in mixed case with a space after it. The dangling "=" then simply disappears and the
// note is "abc".
TEST(parse_vcf, quoted_printable_soft_break_never_takes_the_end_or_begin_line) {
  EXPECT_EQ(
      parse_ok("BEGIN:VCARD\nFN:A\nNOTE;ENCODING=QUOTED-PRINTABLE:abc=\nEnd:vCard \n" +
               card("FN:B\n")),
      (std::vector<Contact>{Make().first("A").full("A").note("abc"), Make().first("B").full("B")}));
  // Here the value meets BEGIN instead of END. The line is still seen as the start of a card, so
  // the open card with A is dropped and only B remains.
  EXPECT_EQ(parse_ok("BEGIN:VCARD\nFN:A\nNOTE;ENCODING=QUOTED-PRINTABLE:abc=\nBEGIN:VCARD\nFN:B\n"
                     "END:VCARD\n"),
            std::vector<Contact>{Make().first("B").full("B")});
  // A join that runs to the end of the text stops there.
  EXPECT_EQ(parse_ok("BEGIN:VCARD\nNOTE;ENCODING=QUOTED-PRINTABLE:=\n=\n="),
            std::vector<Contact>{});
}

// Decoding has to come before the search for separators and escapes. In Shift_JIS the second byte
// of 表 is 0x5C, the code of the backslash, and in ISO-2022-JP the first byte of 山 is 0x3B, the
// code of the semicolon. Splitting the raw bytes would cut through these letters or treat the
// separator after them as escaped.
TEST(parse_vcf, reads_each_value_in_its_character_set) {
  const struct {
    const char* what;
    // Raw file bytes rather than text. Literals break after a hex escape when the next letter is
    // itself a hex digit: written in one piece, "\xA0BEGIN" would draw the B and the E into the
    // escape.
    std::string bytes;
    // The two-card row shows that evidence is shared over the file: "=A3=F3d=BC" says little by
    // itself, but read together with the longer Polish values of the first card it must come out
    // as "Łódź" in the second.
    std::vector<Contact> want;
  } rows[] = {
      {"raw Shift_JIS, a trail byte 0x5C before a separator being no escape",
       card("N;CHARSET=SHIFT_JIS:\x95\x5C;\x8E\x52\x93\x63\n"
            "FN;CHARSET=Shift_JIS:\x8E\x52\x93\x63 \x95\x5C\n"
            "ORG;CHARSET=SHIFT_JIS:\x83\x5C\x83\x6A\x81\x5B\n"),
       {Make().first("山田").last("表").full("山田 表").org("ソニー")}},
      {"raw windows-1251 and KOI8-R beside each other",
       card("N;CHARSET=WINDOWS-1251:\xC8\xE2\xE0\xED\xEE\xE2;\xC8\xE2\xE0\xED\n"
            "NOTE;CHARSET=KOI8-R:\xF0\xD2\xC9\xD7\xC5\xD4\n"),
       {Make().first("Иван").last("Иванов").full("Иван Иванов").note("Привет")}},
      {"raw UTF-8 labelled so in a file of another encoding",
       card("FN;CHARSET=UTF-8:Jos\xC3\xA9\nNOTE;CHARSET=WINDOWS-1251:\xCF\xF0\xE8\xE2\xE5\xF2\n"),
       {Make().first("José").full("José").note("Привет")}},
      {"a UTF-8 file's raw value is UTF-8 whatever its label says",
       card("FN;CHARSET=WINDOWS-1251:Анна\nNOTE;CHARSET=ISO-2022-JP:\x1B$B;3ED\x1B(B\n"),
       {Make().first("Анна").full("Анна").note("山田")}},
      {"ISO-2022-JP separators are found after decoding",
       card("N;CHARSET=ISO-2022-JP:\x1B$B;3\x1B(B;\x1B$BED\x1B(B\n"),
       {Make().first("田").last("山").full("田 山")}},
      {"quoted-printable in a declared character set, in a legacy file",
       card("FN:\xCF\xE5\xF2\xF0\nNOTE;CHARSET=ISO-8859-2;ENCODING=QUOTED-PRINTABLE:=A3=F3d=BC\n"),
       {Make().first("Петр").full("Петр").note("Łódź")}},
      {"quoted-printable without a label in a legacy file takes the file's encoding",
       card("FN:\xCF\xE5\xF2\xF0\nNOTE;ENCODING=QUOTED-PRINTABLE:=CF=F0=E8=E2=E5=F2\n"),
       {Make().first("Петр").full("Петр").note("Привет")}},
      {"quoted-printable UTF-8 without a label in a legacy file",
       card("FN:\xCF\xE5\xF2\xF0\nNOTE;ENCODING=QUOTED-PRINTABLE:=D0=90=D0=BD=D1=8F\n"),
       {Make().first("Петр").full("Петр").note("Аня")}},
      {"quoted-printable without a label in a UTF-8 file: the encoding all such values show",
       card("N;ENCODING=QUOTED-PRINTABLE:Wr=F3bel;Micha=B3\n"
            "ORG;ENCODING=QUOTED-PRINTABLE:Przedsi=EAbiorstwo Us=B3ug R=F3=BFnych\n"
            "NOTE;ENCODING=QUOTED-PRINTABLE:Za=BF=F3=B3=E6 g=EA=B6l=B1 ja=BC=F1, ul. Piotrkowska "
            "12, "
            "=A3=F3d=BC\n") +
           card("FN;ENCODING=QUOTED-PRINTABLE:=A3=F3d=BC\n"),
       {Make()
            .first("Michał")
            .last("Wróbel")
            .full("Michał Wróbel")
            .org("Przedsiębiorstwo Usług Różnych")
            .note("Zażółć gęślą jaźń, ul. Piotrkowska 12, Łódź"),
        Make().first("Łódź").full("Łódź")}},
      {"a label that names nothing reads as the file's encoding",
       card("FN;CHARSET=NO-SUCH-SET:\xCF\xE5\xF2\xF0\n"
            "NOTE;CHARSET=X-UNKNOWN;ENCODING=QUOTED-PRINTABLE:=CF=F0\n"),
       {Make().first("Петр").full("Петр").note("Пр")}},
      {"a UTF-16 label on raw bytes is ignored",
       card("FN;CHARSET=UTF-16:\xCF\xE5\xF2\xF0\n"),
       {Make().first("Петр").full("Петр")}},
      {"keyword lines with the file's no-break space around them",
       "\xA0"
       "BEGIN:VCARD\nFN:\xCF\xE5\xF2\xF0\nEND:VCARD\xA0\n",
       {Make().first("Петр").full("Петр")}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(parse_ok(r.bytes), r.want);
  }
}

// Looks at the reported encoding and at the contacts for the same bytes, so the two functions are
// held to the same choice. A byte order mark outranks the caller's label, and a label that names
// no encoding counts as if none had been given.
TEST(parse_vcf, finds_the_file_encoding_from_the_mark_the_user_or_the_bytes) {
  // Widens each byte to one UTF-16 unit by adding a zero byte, which is right only for text in
  // Latin-1, where byte value and code point are the same. 'A' becomes 00 41 in big-endian and 41
  // 00 in little-endian order, and ü becomes 00 FC.
  const auto utf16 = [](const std::string& ascii_and_latin1, bool little_endian) {
    std::string out;
    for (const char c : ascii_and_latin1) {
      const char units[2] = {'\0', c};
      // The braces choose the constructor from a list of characters, so both bytes are kept
      // although one of them is zero. A constructor taking a C string would end at the zero byte.
      out += little_endian ? std::string{units[1], units[0]} : std::string{units[0], units[1]};
    }
    return out;
  };
  // Holds ü as the single byte 0xFC. That serves two purposes: it is the input from which the
  // UTF-16 forms are made, and as it stands it is a legacy file that is read with the forced label
  // "latin1".
  const std::string latin1_card =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xFCller;J\xFCrgen;;;\r\nFN:J\xFCrgen M\xFCller\r\n"
      "TEL;TYPE=CELL:+49 30 1234\r\nEND:VCARD\r\n";
  const Contact juergen =
      Make().first("Jürgen").last("Müller").full("Jürgen Müller").phone("+49 30 1234");
  // Has no byte above 0x7F, so its UTF-16 form shows itself only by the zero bytes. The lower-case
  // keyword and the escaped comma check that the usual reading rules still apply after the
  // conversion.
  const std::string ascii_card = "begin:vcard\nFN:Anna\nNOTE:a\\, b\nEND:VCARD\n";
  const Contact anna = Make().first("Anna").full("Anna").note("a, b");
  const struct {
    const char* what;
    std::string bytes;
    // An empty optional means that the caller names no encoding and the mark or the bytes have to
    // decide.
    std::optional<std::string_view> forced;
    // The name expected from vcf_file_encoding, which need not be the label passed in: "latin1" is
    // reported as windows-1252.
    const char* encoding;
    Contact want;
  } rows[] = {
      {"UTF-16 big-endian without a mark", utf16(latin1_card, false), {}, "UTF-16BE", juergen},
      {"UTF-16 little-endian without a mark", utf16(latin1_card, true), {}, "UTF-16LE", juergen},
      {"UTF-16 of ASCII only without a mark", utf16(ascii_card, false), {}, "UTF-16BE", anna},
      {"UTF-16 big-endian with its mark",
       "\xFE\xFF" + utf16(latin1_card, false),
       {},
       "UTF-16BE",
       juergen},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + ascii_card, {}, "UTF-8", anna},
      {"the user's encoding", latin1_card, "latin1", "windows-1252", juergen},
      {"the mark wins over the user's encoding", "\xEF\xBB\xBF" + ascii_card, "koi8-r", "UTF-8",
       anna},
      {"a user's label that names nothing is ignored", ascii_card, "no-such", "UTF-8", anna},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(lumaro::vcf_file_encoding(r.bytes, r.forced), r.encoding);
    const auto contacts = lumaro::parse_vcf(r.bytes, r.forced);
    // Ends the test on an error, because the next line dereferences the result.
    ASSERT_TRUE(contacts) << contacts.error().message();
    EXPECT_EQ(*contacts, std::vector<Contact>{r.want});
  }
}

// No card can be found in such input, but it must end in an empty list or the line-length error.
// The generator has a fixed seed and wraps modulo 2^32 in unsigned arithmetic, so the 200000 bytes
// are the same on every run and platform.
TEST(parse_vcf, random_and_nul_bytes_end_as_before) {
  std::string random(200000, '\0');
  std::uint32_t state = 12345;
  for (char& c : random) {
    state = state * 1103515245u + 12345u;
    // Takes the top byte of the state, since the low bits of a generator of this kind repeat after
    // short periods.
    c = static_cast<char>(state >> 24);
  }
  EXPECT_EQ(parse_ok(random), std::vector<Contact>{});
  // NUL bytes count towards the length of a line: 10000 of them are just within the limit, and one
  // more, below, is an error.
  EXPECT_EQ(parse_ok(std::string(10000, '\0')), std::vector<Contact>{});
  const auto nul_line = lumaro::parse_vcf(std::string(10001, '\0'));
  ASSERT_FALSE(nul_line);
  EXPECT_EQ(nul_line.error().kind(), ErrorKind::VcfLineTooLong);
}

// FN is normally split into names when N has none, and these rows list when it must not be. That
// holds for a card marked as a company and for an FN equal to the organisation, the phone or the
// address. Names in N win over the marker. The marker may stand before FN and ORG, so the decision
// has to wait until the whole card is known.
TEST(parse_vcf, a_company_card_gets_no_given_or_family_name) {
  const struct {
    const char* what;
    std::string text;
    Contact want;
  } rows[] = {
      {"Apple's marker",
       card("N:;;;;\nFN:Apple Computer AG\nORG:Apple Computer AG;\nitem1.X-ABShowAs:COMPANY\n"),
       Make().full("Apple Computer AG").org("Apple Computer AG")},
      {"Apple's marker with a full name other than the organisation",
       card("X-ABSHOWAS:company\nFN:Apple\nORG:Apple Computer AG\n"),
       Make().full("Apple").org("Apple Computer AG")},
      {"an empty N with FN equal to ORG",
       card("N:;;;;\nFN:Acme Trading Ltd\nORG:Acme Trading Ltd\n"),
       Make().full("Acme Trading Ltd").org("Acme Trading Ltd")},
      {"a person at a company keeps the names of N",
       card("N:Doe;John;;;\nFN:Acme\nORG:Acme\nX-ABShowAs:COMPANY\n"),
       Make().first("John").last("Doe").full("Acme").org("Acme")},
      {"a person whose FN is not the organisation's", card("N:;;;;\nFN:John Doe\nORG:Acme\n"),
       Make().first("John").last("Doe").full("John Doe").org("Acme")},
      {"FN standing in for a missing name: the phone",
       card("N:;;;;\nFN:+7 912 345-67-89\nTEL:+7 912 345-67-89\n"),
       Make().full("+7 912 345-67-89").phone("+7 912 345-67-89")},
      {"FN standing in for a missing name: the address",
       card("FN:a.b@example.com\nEMAIL:a.b@example.com\n"),
       Make().full("a.b@example.com").email("a.b@example.com")},
      {"another marker value is no company", card("FN:Jane Roe\nX-ABShowAs:PERSON\n"),
       Make().first("Jane").last("Roe").full("Jane Roe")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(parse_ok(r.text), std::vector<Contact>{r.want});
  }
}

// Damage inside a value changes that value but neither fails the parse nor loses the card. In
// "ok=D0=9" the pair =D0 gives a lead byte with nothing to follow it, which becomes U+FFFD, while
// "=9" lacks its second digit and stays as text.
TEST(parse_vcf, bad_input_is_read_without_a_report) {
  const struct {
    const char* what;
    // The row with a NUL gives the length 9 explicitly, as a std::string made from the bare
    // literal would end after "FN:A".
    std::string text;
    std::vector<Contact> want;
  } rows[] = {
      {"bytes that are not UTF-8 read in the encoding they show",
       card("FN:\xFF\xFE"
            "abc\n"),
       {Make().first("яюabc").full("яюabc")}},
      {"truncated quoted-printable",
       card("FN:A\nNOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:ok=D0=9\n"),
       {Make().first("A").full("A").note("ok" + FFFD + "=9")}},
      {"quoted-printable with a non-hex pair",
       card("FN;ENCODING=QUOTED-PRINTABLE:a=ZZb=4\n"),
       {Make().first("a=ZZb=4").full("a=ZZb=4")}},
      {"NUL characters", card(std::string("FN:A\0nna\n", 9)), {Make().first("Anna").full("Anna")}},
      {"a line that is only a colon", card(":\n;\n=\nFN:A\n"), {Make().first("A").full("A")}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(parse_ok(r.text), r.want);
  }
}

// Names and the organisation are cut at 255 and a note at 5000. The limit counts characters, so
// the Cyrillic note still holds 10000 bytes afterwards. Each input is longer than its limit, so an
// exact match shows that the cut was made at the right place.
TEST(parse_vcf, values_are_capped_by_property) {
  const std::string long_name(300, 'n');
  const std::string long_note = repeat("я", 6000);  // 6000 characters, 12000 bytes
  // The note is folded so that no physical line passes the line limit.
  std::string folded_note = "NOTE:";
  // Each piece has 1000 bytes, which is 500 whole two-byte letters, so no letter is cut in two.
  // From the second piece on, a line break and one space go before it; the reader removes both,
  // and the value comes back without gaps.
  for (std::size_t i = 0; i < long_note.size(); i += 1000)
    folded_note += (i ? "\n " : "") + long_note.substr(i, 1000);
  const auto contacts = parse_ok(card("FN:" + long_name + "\nN:" + long_name + ";" + long_name +
                                      "\nORG:" + long_name + "\n" + folded_note + "\n"));
  ASSERT_EQ(contacts.size(), 1u);
  const Contact& c = contacts[0];
  EXPECT_EQ(c.full_name, std::string(255, 'n'));
  EXPECT_EQ(c.first_name, std::string(255, 'n'));
  EXPECT_EQ(c.last_name, std::string(255, 'n'));
  EXPECT_EQ(c.organization, std::string(255, 'n'));
  EXPECT_EQ(c.note, repeat("я", 5000));
}

// The limit applies to physical lines before unfolding, and line breaks do not count. It is
// measured in characters: 10000 two-byte letters pass although they take about twice as many
// bytes. The folded row carries 20001 letters in one value and passes, since none of its lines
// comes near the limit.
TEST(parse_vcf, line_limit_counts_characters_of_every_physical_line) {
  // Subtracts the five characters of "NOTE:", so chars is the length of the whole line. It must
  // not be below 5, or the unsigned subtraction would wrap round to a huge count.
  const auto line_of = [](std::size_t chars, const std::string& unit) {
    return "NOTE:" + repeat(unit, chars - 5);
  };
  const struct {
    const char* what;
    std::string text;
    bool fails;
  } rows[] = {
      {"10000 characters", card("FN:A\n" + line_of(10000, "x") + "\n"), false},
      {"10000 two-byte characters", card("FN:A\n" + line_of(10000, "ж") + "\n"), false},
      {"10000 characters before CR LF", card("FN:A\r\n" + line_of(10000, "x") + "\r\n"), false},
      {"10001 characters", card("FN:A\n" + line_of(10001, "x") + "\n"), true},
      {"10001 characters outside any card", line_of(10001, "x") + "\n" + card("FN:A\n"), true},
      {"10001 characters on the last line without a line break",
       card("FN:A\n") + line_of(10001, "ж"), true},
      {"a long value folded over short lines", card("FN:A\nNOTE:" + repeat("x\n ", 20000) + "x\n"),
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto result = lumaro::parse_vcf(r.text);
    // Must be fatal: the branches below read either the error or the value, and only one of them
    // exists.
    ASSERT_EQ(result.has_value(), !r.fails);
    if (r.fails) {
      EXPECT_EQ(result.error().kind(), ErrorKind::VcfLineTooLong);
      EXPECT_EQ(result.error().message(), "VCF line too long (maximum 10000 characters)");
    } else {
      ASSERT_EQ(result->size(), 1u);
      EXPECT_EQ(result->front().full_name, "A");
    }
  }
}

// The boundary is tested from both sides: 10000 contacts pass, even with 50 cards beside them that
// are dropped for having only a note, and one more real contact turns the result into an error
// rather than a shortened list.
TEST(parse_vcf, contact_limit_counts_non_empty_cards) {
  std::string ten_thousand;
  for (int i = 0; i < 10000; ++i) ten_thousand += card("FN:P" + std::to_string(i) + "\n");

  auto read = lumaro::parse_vcf(ten_thousand + repeat(card("NOTE:empty\n"), 50));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 10000u);
  EXPECT_EQ(read->front().full_name, "P0");
  EXPECT_EQ(read->back().full_name, "P9999");

  const auto too_many = lumaro::parse_vcf(ten_thousand + card("FN:One more\n"));
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().kind(), ErrorKind::TooManyContacts);
  EXPECT_EQ(too_many.error().message(), "too many contacts (maximum 10000)");

  // The line check covers the whole text first, so it wins over the contact count.
  const auto both =
      lumaro::parse_vcf(ten_thousand + card("FN:One more\n") + "X-LONG:" + std::string(10000, 'x'));
  // The X-LONG line has 7 characters of name and colon plus 10000 of value, 10007 in all. The text
  // breaks both limits at once, and just one error can be returned.
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error().kind(), ErrorKind::VcfLineTooLong);
}

// Reading on one thread gives the reference, and every other thread count has to give the same
// contacts in the same order. The pieces include texts whose meaning depends on their neighbours,
// so a piece read without regard to what stands before it would show as a missing, extra or
// changed contact.
TEST(parse_vcf, a_large_file_reads_the_same_on_any_number_of_threads) {
  // Pieces where cutting the text before a BEGIN line would change the reading, shuffled
  // into a file large enough to be cut: a quoted-printable value running up to BEGIN, a
  // BEGIN folded onto the line before or continued on the line after, a card left open,
  // END with no card, lower case, and every kind of line break.
  const std::string pieces[] = {
      "BEGIN:VCARD\nFN:Plain\nTEL:+7 912 000 00 01\nEND:VCARD\n",
      "BEGIN:VCARD\r\nFN:Windows\r\nEMAIL:w@example.com\r\nEND:VCARD\r\n",
      "BEGIN:VCARD\rFN:Old Mac\rEND:VCARD\r",
      "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:=D0=98=D0=B2=\n",
      "BEGIN:VCARD\nNOTE:folded\n BEGIN:VCARD\nEND:VCARD\n",
      "BEGIN:VCARD\n FN:continued begin\nFN:After\nEND:VCARD\n",
      "BEGIN:VCARD\nFN:Left open\n",
      "END:VCARD\n",
      "begin:vcard\nfn:lower\nend:vcard\n",
      "  BEGIN:VCARD\nFN:Indented\nEND:VCARD\n",
      "BEGIN:VCARD\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\n=\nEND:VCARD\n",
      "\n\n",
      // Quoted-printable without a character set, read in the encoding of all such values.
      "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:=A3=F3d=BC\nEND:VCARD\n",
      "BEGIN:VCARD\nFN:Pole\nNOTE;ENCODING=QUOTED-PRINTABLE:Za=BF=F3=B3=E6 g=EA=B6l=B1 ja=BC=F1, "
      "Przedsi=EAbiorstwo Us=B3ug R=F3=BFnych\nEND:VCARD\n",
  };
  // Each piece of the text gets a slot for each line that looks like an ASCII BEGIN line; a
  // BEGIN line spelt otherwise gives a card beyond its piece's slots.
  const std::string odd_begins[] = {
      "begın:vcard\nfn:Dotless i\nend:vcard\n",
      "BEGIN:VCARD\u00A0\nFN:No-break space\nEND:VCARD\n",
  };
  // Appends pieces picked by a generator that starts from the same seed on each call, so the text
  // can be reproduced. It stops once the size is reached and may therefore run over it by part of
  // one piece.
  const auto shuffled = [&](bool odd, std::size_t size) {
    std::string text;
    std::uint32_t state = 12345;
    while (text.size() < size) {
      state = state * 1103515245u + 12345u;
      // The upper half of the state gives a number up to 65535, reduced to the number of choices.
      // There are 14 pieces, so without the odd ones the index is 0 to 13. With them it is 0 to
      // 15, and 14 and 15 become 0 and 1 in odd_begins. The 2 has to match the length of that
      // array.
      const std::size_t pick = (state >> 16) % (std::size(pieces) + (odd ? 2 : 0));
      text += pick < std::size(pieces) ? pieces[pick] : odd_begins[pick - std::size(pieces)];
    }
    return text;
  };
  for (const bool odd : {false, true}) {
    SCOPED_TRACE(odd ? "BEGIN lines spelt otherwise" : "ASCII BEGIN lines");
    // Over 512 KiB, so that the plain form cuts it too where there are cores to run on.
    const std::string text = shuffled(odd, 600 * 1024);
    const auto one = lumaro::parse_vcf(text, std::nullopt, 1);
    ASSERT_TRUE(one.has_value()) << one.error().message();
    // Makes sure that the reference itself is rich enough; two nearly empty lists would agree
    // without proving anything.
    ASSERT_GT(one->size(), 1000u);
    // This name comes out right only if the quoted-printable values without a label are judged
    // over the whole file. A thread that judged just its own piece could settle on another
    // encoding.
    EXPECT_NE(std::find(one->begin(), one->end(), Contact(Make().first("Łódź").full("Łódź"))),
              one->end());
    if (odd) {
      // Confirms that a card whose BEGIN line is not plain ASCII is really present in the
      // reference, so that the comparison below covers it.
      EXPECT_NE(std::find_if(one->begin(), one->end(),
                             [](const Contact& c) { return c.full_name == "Dotless i"; }),
                one->end());
    }
    for (const std::size_t threads : {0, 2, 3, 8, 600}) {  // 600: a cut about every kilobyte
      SCOPED_TRACE(threads);
      // Zero is not handed to the parser: it selects the call without a thread count, which leaves
      // the number to the parser's default.
      const auto many =
          threads == 0 ? lumaro::parse_vcf(text) : lumaro::parse_vcf(text, std::nullopt, threads);
      ASSERT_TRUE(many.has_value()) << many.error().message();
      ASSERT_EQ(many->size(), one->size());
      // Goes contact by contact and stops at the first difference, so the failure names one index
      // and prints two contacts instead of two long lists.
      for (std::size_t i = 0; i < one->size(); ++i)
        ASSERT_EQ((*many)[i], (*one)[i]) << "contact " << i;
    }
  }

  // More BEGIN lines than contacts allowed, but no more contacts: the slots stop at the
  // limit, and the cards of the last pieces go beyond them.
  std::string at_limit = repeat("BEGIN:VCARD\nNOTE:empty\nEND:VCARD\n", 50);
  // Together with the 50 cards that hold only a note this makes 10050 BEGIN lines for the 10000
  // contacts allowed. A limit applied to BEGIN lines would refuse the file or lose its last
  // contacts.
  for (int i = 0; i < 10000; ++i)
    at_limit += "BEGIN:VCARD\nFN:P" + std::to_string(i) + "\nEND:VCARD\n";
  for (const std::size_t threads : {2, 8}) {
    SCOPED_TRACE(threads);
    const auto read = lumaro::parse_vcf(at_limit, std::nullopt, threads);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_EQ(read->size(), 10000u);
    // The number in the name equals the index, so this finds a lost card as well as two pieces
    // joined in the wrong order.
    for (std::size_t i = 0; i < read->size(); ++i)
      ASSERT_EQ((*read)[i].full_name, "P" + std::to_string(i));
  }

  // Too many contacts, counted over all the pieces, fails the same way.
  std::string too_many;
  // One contact above the limit. Shared among two or more threads, the excess shows only in the
  // sum of what they find.
  for (int i = 0; i < 10001; ++i)
    too_many += "BEGIN:VCARD\nFN:P" + std::to_string(i) + "\nEND:VCARD\n";
  for (const std::size_t threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    const auto read = lumaro::parse_vcf(too_many, std::nullopt, threads);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), ErrorKind::TooManyContacts);
  }
}

// Damage is compared with what one thread makes of the same bytes, not with a fixed list, because
// a single bad byte can change the encoding chosen for the whole file and with it every name.
TEST(parse_vcf, one_bad_byte_or_long_line_anywhere_reads_the_same_on_any_number_of_threads) {
  // The file is checked for UTF-8, and its lines measured, in spans on several threads: a bad
  // byte or a line too long at the start, at or near where a span begins, or at the end,
  // must give what one thread gives.
  std::string text;
  for (int i = 0; text.size() < 64 * 1024; ++i)
    text += "BEGIN:VCARD\nFN:Иван Петров " + std::to_string(i) + "\nNOTE:Привет\nEND:VCARD\n";
  const std::size_t size = text.size();
  // A third and a half of the size lie where two or three equal spans would meet, and the offsets
  // of one byte reach both sides of such a point. The Cyrillic text makes it likely that a
  // two-byte letter stands across it.
  for (const std::size_t at :
       {std::size_t{0}, size / 3 - 1, size / 3, size / 2, 2 * size / 3 + 1, size - 2}) {
    // One value is a lead byte, which needs a continuation after it, and the other a continuation
    // byte, which needs a lead before it. A check split into spans has to look across the border
    // in both directions to judge them.
    for (const char bad : {'\xD0', '\x80'}) {
      // The byte is converted to int so that it prints as a number; where char is signed, 0xD0
      // shows as -48 and 0x80 as -128.
      SCOPED_TRACE(::testing::Message() << "byte " << int{bad} << " at " << at);
      std::string damaged = text;
      damaged[at] = bad;
      const auto one = lumaro::parse_vcf(damaged, std::nullopt, 1);
      ASSERT_TRUE(one.has_value()) << one.error().message();
      for (const std::size_t threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        const auto many = lumaro::parse_vcf(damaged, std::nullopt, threads);
        ASSERT_TRUE(many.has_value()) << many.error().message();
        // The lists are compared inside EXPECT_TRUE, so a failure does not print their contents;
        // the traces already tell the byte, its position and the thread count.
        EXPECT_TRUE(*many == *one);
      }
    }
  }
  for (const std::size_t at : {std::size_t{0}, size / 3, size - 1}) {
    SCOPED_TRACE(::testing::Message() << "long line at " << at);
    std::string long_line = text;
    // "NOTE:" and the x characters make a line five characters over the limit. Away from the start
    // of a line, the inserted text also lengthens the line it lands in. It may split a letter, but
    // that does not matter, since the length error is expected for every thread count.
    long_line.insert(at, "NOTE:" + std::string(lumaro::MAX_VCF_LINE_CHARS, 'x') + "\n");
    for (const std::size_t threads : {1, 3, 8}) {
      const auto read = lumaro::parse_vcf(long_line, std::nullopt, threads);
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), lumaro::Error::vcf_line_too_long(lumaro::MAX_VCF_LINE_CHARS));
    }
  }
}

// The rows fix the order of the steps: quoted-printable, then the character set, then the escapes,
// then trimming, and the cap on characters. In "a=5Cnb" the pair =5C first becomes a backslash,
// which then joins the n to make a line feed. In "\n x \n" the line feeds exist only after
// unescaping, so trimming any earlier would leave them in place.
TEST(decode_vcf_value, transfer_encodings_escapes_and_cleaning) {
  const std::vector<VcfParameter> none;
  const std::vector<VcfParameter> qp = {{"ENCODING", "QUOTED-PRINTABLE"}};
  // CHARSET appears twice to show that the first one decides. The bytes CF F0 read as "Пр" in
  // windows-1251, and the later koi8-r label must not change that.
  const std::vector<VcfParameter> qp_1251 = {
      {"CHARSET", "cp1251"}, {"ENCODING", "quoted-printable"}, {"CHARSET", "koi8-r"}};
  // The leading space makes this an unknown encoding and the value stays undecoded, while a
  // CHARSET label with spaces around it is still recognised.
  const std::vector<VcfParameter> qp_padded = {{"ENCODING", " quoted-printable"}};
  const std::vector<VcfParameter> charset_only = {{"CHARSET", "windows-1251"}};
  const std::vector<VcfParameter> qp_spaced_label = {{"ENCODING", "QUOTED-PRINTABLE"},
                                                     {"CHARSET", " Windows-1251 "}};
  const struct {
    const char* what;
    std::string raw;
    // A reference to one of the vectors above, so these have to be declared before the table and
    // outlive it.
    const std::vector<VcfParameter>& params;
    std::size_t max_chars;
    std::string want;
  } rows[] = {
      {"plain", "  Anna  ", none, 255, "Anna"},
      {"quoted-printable UTF-8 by default", "=D0=90=3D", qp, 255, "А="},
      {"the first CHARSET counts", "=CF=F0", qp_1251, 255, "Пр"},
      {"label trimmed of ASCII white space", "=CF=F0", qp_spaced_label, 255, "Пр"},
      {"ENCODING value must match whole", "=41", qp_padded, 255, "=41"},
      {"CHARSET alone decodes nothing", "=CF", charset_only, 255, "=CF"},
      {"escapes decoded after quoted-printable", "a=5Cnb", qp, 255, "a\nb"},
      {"encoded-word underscores are spaces", "=?utf-8?q?a_b=5F?=", none, 255, "a b_"},
      {"encoded-word of 11 bytes is not one", "=?utf-8?q?=", none, 255, "=?utf-8?q?="},
      {"empty encoded-word",
       "=?utf-8?q?"
       "?=",
       none, 255, ""},
      {"encoded-word of another charset stays", "=?iso-8859-1?q?a?=", none, 255,
       "=?iso-8859-1?q?a?="},
      {"CR and NUL removed", std::string("a\r\0b", 4), none, 255, "ab"},
      {"trim after unescaping", "\\n x \\n", none, 255, "x"},
      {"cap counts characters", "Жжжж", none, 2, "Жж"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(lumaro::decode_vcf_value(r.raw, r.params, r.max_chars), r.want);
  }
}

// An "=" is decoded only if two hex digits follow it; otherwise just the "=" is copied and reading
// goes on with the next byte. That is why "=4=41" gives "=4A": the first "=" and the 4 stay, and
// the second "=" starts a good pair. A lone "=" at the end is a soft line break and vanishes. The
// result is raw bytes, not yet text in any character set.
TEST(qp_decode_bytes, pairs_decode_and_bad_sequences_stay) {
  const struct {
    // Must be able to hold a zero byte, as "=00" decodes to one; its expected value is built with
    // an explicit length for the same reason.
    std::string in, want;
  } rows[] = {
      {"=41=42c", "ABc"},
      {"=e2=82=ac", "\xE2\x82\xAC"},
      {"=00", std::string("\0", 1)},
      {"abc=", "abc"},
      {"=", ""},
      {"=4", "=4"},
      {"=G1", "=G1"},
      {"=4=41", "=4A"},
      {"==41", "=A"},
      {"a b\t", "a b\t"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(lumaro::qp_decode_bytes(r.in), r.want);
  }
}

TEST(strip_c0_controls, keeps_tab_line_feed_and_carriage_return) {
  std::string all;
  // Puts every ASCII byte from NUL to DEL into one string, in rising order, which is also the
  // order expected of those that survive.
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  std::string want = "\t\n\r";
  // The range ends at 0x7E, so DEL is expected to go, together with the control characters other
  // than the three above. A carriage return survives this function, although decode_vcf_value
  // removes it from a value.
  for (int c = 0x20; c < 0x7F; ++c) want.push_back(static_cast<char>(c));
  EXPECT_EQ(lumaro::strip_c0_controls(all), want);
  EXPECT_EQ(lumaro::strip_c0_controls("ж\xC2\x85z"), "ж\xC2\x85z");  // C1 controls stay
}

// The colon and the carriage return pass unchanged. A line feed becomes a backslash and the letter
// n, so a value cannot break the line it is written on.
TEST(escape_vcf_value, escapes_backslash_semicolon_comma_and_line_feed) {
  EXPECT_EQ(lumaro::escape_vcf_value("a\\b;c,d\ne:f\rg"), "a\\\\b\\;c\\,d\\ne:f\rg");
  EXPECT_EQ(lumaro::escape_vcf_value(""), "");
  // A value that would read as an encoded-word keeps its text.
  EXPECT_EQ(lumaro::escape_vcf_value("=?UTF-8?q?Anna?="), "\\=?UTF-8?q?Anna?=");
  // Without the closing "?=" the reader would not take this for an encoded-word, so no backslash
  // is added.
  EXPECT_EQ(lumaro::escape_vcf_value("=?utf-8?q?Anna?"), "=?utf-8?q?Anna?");
  // The reading side of the same rule: the backslash keeps the value from starting like an
  // encoded-word, and unescaping then drops it, which restores the text.
  EXPECT_EQ(lumaro::decode_vcf_value("\\=?UTF-8?q?Anna?=", {}, 255), "=?UTF-8?q?Anna?=");
}

TEST(escape_vcf_value, finds_each_escaped_byte_at_every_place_of_a_long_value) {
  const struct {
    char byte;
    const char* escaped;
  } rows[] = {{'\\', "\\\\"}, {';', "\\;"}, {',', "\\,"}, {'\n', "\\n"}};
  for (const auto& r : rows) {
    // The 24 positions span three groups of eight bytes, so each byte is tried at the start, in
    // the middle and at the end of a group. A scan that takes several bytes at a time can go wrong
    // at just one of these places.
    for (std::size_t at = 0; at < 24; ++at) {
      SCOPED_TRACE(std::string(1, r.byte) + " at " + std::to_string(at));
      std::string value(24, 'x');
      value[at] = r.byte;
      // The one byte is replaced by its two-character escape, so the result has 25 bytes; at stays
      // below 24, which keeps 23 - at from wrapping.
      const std::string want = std::string(at, 'x') + r.escaped + std::string(23 - at, 'x');
      EXPECT_EQ(lumaro::escape_vcf_value(value), want);
    }
  }
  // Bytes next to the escaped ones, and the same with the high bit set, are copied.
  const std::string near =
      "+-:<[]\t\v\xAB\xAC\xBB\xDC\x8A\xAA\x8B\xDB\xDD"
      "abcdefgh";
  // The value holds direct neighbours of the escaped bytes, such as 0x2B and 0x2D around the
  // comma, and the same codes with the high bit set, such as 0xAC for the comma's 0x2C. It is not
  // valid UTF-8, so this also shows that escaping copies such bytes unchanged.
  EXPECT_EQ(lumaro::escape_vcf_value(near), near);
}

// The whole text is compared, so the order of the properties and the empty line after END are
// fixed as well. FN falls back to the joined names, the organisation, the phone or the address
// when there is no full name. A full name without name parts goes into the given-name place of N,
// unless it merely repeats the organisation or the address. An address is written whole into the
// third ADR component, and an extra phone that has only an extension is left out.
TEST(write_vcf, writes_the_fixed_shape_of_each_name_form) {
  const struct {
    const char* what;
    Contact contact;
    std::string want;
  } rows[] = {
      {"names, phone and address",
       Make()
           .first("John")
           .last("Smith")
           .full("John Smith")
           .phone("+1 555 0100")
           .email("john@example.com"),
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;John;;;\r\nFN:John Smith\r\n"
       "TEL;TYPE=CELL:+1 555 0100\r\nEMAIL;TYPE=INTERNET:john@example.com\r\nEND:VCARD\r\n\r\n"},
      {"empty full name still gives the display name",
       Make().first("John").last("Smith").phone("+1 555 0100"),
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;John;;;\r\nFN:John Smith\r\n"
       "TEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n\r\n"},
      {"organisation only", Make().org("Acme, Inc."),
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Acme\\, Inc.\r\nORG:Acme\\, Inc.\r\n"
       "END:VCARD\r\n\r\n"},
      {"phone only", Make().phone("+1 555 0100"),
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:+1 555 0100\r\nTEL;TYPE=CELL:+1 555 0100\r\n"
       "END:VCARD\r\n\r\n"},
      {"address only", Make().email("a@example.com"),
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:a@example.com\r\n"
       "EMAIL;TYPE=INTERNET:a@example.com\r\nEND:VCARD\r\n\r\n"},
      {"a company's card: its full name is the organisation", Make().full("Acme").org("Acme"),
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Acme\r\nORG:Acme\r\nEND:VCARD\r\n\r\n"},
      {"a full name standing for the address",
       Make().full("a@example.com").email("a@example.com").org("B"),
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:a@example.com\r\n"
       "EMAIL;TYPE=INTERNET:a@example.com\r\nORG:B\r\nEND:VCARD\r\n\r\n"},
      {"full name only", Make().full("Anna Maria"),
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Anna Maria;;;\r\nFN:Anna Maria\r\nEND:VCARD\r\n\r\n"},
      {"escaped name parts", Make().first("A;B").last("C,D").full("A;B C,D"),
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:C\\,D;A\\;B;;;\r\nFN:A\\;B C\\,D\r\nEND:VCARD\r\n\r\n"},
      {"middle name, title, addresses, birthday and websites",
       Make()
           .first("Иван")
           .middle("Иванович")
           .last("Петров")
           .full("Иван Иванович Петров")
           .org("Org")
           .title("Engineer, chief")
           .addresses({"ул. Ленина 1, Москва", "2nd; line"})
           .birthday("--09-07")
           .websites({"http://a.example/x,y"})
           .note("n"),
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Петров;Иван;Иванович;;\r\nFN:Иван Иванович Петров\r\n"
       "ORG:Org\r\nTITLE:Engineer\\, chief\r\nADR:;;ул. Ленина 1\\, Москва;;;;\r\n"
       "ADR:;;2nd\\; line;;;;\r\nBDAY:--09-07\r\nURL:http://a.example/x\\,y\r\nNOTE:n\r\n"
       "END:VCARD\r\n\r\n"},
      {"a middle name alone fills the N line", Make().middle("Иванович").full("Иванович"),
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;Иванович;;\r\nFN:Иванович\r\nEND:VCARD\r\n\r\n"},
      {"extension, extra phones and addresses, note",
       Make()
           .full("X")
           .phone("+7 495 123-45-67")
           .extension("101")
           .extra_phones({{"", "9"}, {"555", ""}})
           .extra_emails({"", "b@example.com"})
           .email("a@example.com")
           .note("line\n;\\"),
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;X;;;\r\nFN:X\r\n"
       "TEL;TYPE=WORK,VOICE:+7 495 123-45-67 ext. 101\r\nTEL;TYPE=CELL:555\r\n"
       "EMAIL;TYPE=INTERNET:a@example.com\r\nEMAIL;TYPE=INTERNET:b@example.com\r\n"
       "NOTE:line\\n\\;\\\\\r\nEND:VCARD\r\n\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(lumaro::write_vcf(std::vector<Contact>{r.contact}), r.want);
  }
}

// A contact with only an extension and a note counts as empty, so the cards of A and B follow each
// other directly. If nothing is left to write, the result is an empty string without any line
// break.
TEST(write_vcf, skips_empty_contacts_and_ends_every_card_with_an_empty_line) {
  const std::vector<Contact> contacts = {Make().full("A"), Make().extension("5").note("note alone"),
                                         Make().full("B")};
  EXPECT_EQ(lumaro::write_vcf(contacts),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;A;;;\r\nFN:A\r\nEND:VCARD\r\n\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;B;;;\r\nFN:B\r\nEND:VCARD\r\n\r\n");
  EXPECT_EQ(lumaro::write_vcf({}), "");
  EXPECT_EQ(lumaro::write_vcf(std::vector<Contact>{Make().note("x"), {}}), "");
}

// The limit includes the space that begins a continuation line, so later lines have room for 74
// bytes of the value, but not the CR LF. A cut may fall neither inside a letter nor before white
// space: it moves back to the nearest allowed place, and if there is none within the limit the
// line runs over it.
TEST(write_vcf, folds_lines_at_75_bytes) {
  // Writes one contact with this note and gives back just the lines its NOTE property takes up, by
  // dropping the fixed lines around it. Full name A and no other field keep the number of lines
  // before the note at four.
  const auto note_lines = [](const std::string& note) {
    const auto lines =
        physical_lines(lumaro::write_vcf(std::vector<Contact>{Make().full("A").note(note)}));
    // BEGIN, VERSION, N, FN, the note's lines, END, the empty line.
    return std::vector<std::string>(lines.begin() + 4, lines.end() - 2);
  };
  using Lines = std::vector<std::string>;
  // With the five bytes of "NOTE:" this fills a line to exactly 75 bytes. The rows with 69 letters
  // leave one byte free, so a two-byte letter there has to move to the next line whole.
  const std::string x70(70, 'x');
  const struct {
    const char* what;
    std::string note;
    Lines want;
  } rows[] = {
      {"75 bytes is one line", x70, {"NOTE:" + x70}},
      {"76 bytes fold once", x70 + "y", {"NOTE:" + x70, " y"}},
      {"later pieces hold 74 bytes",
       std::string(70 + 74 + 3, 'z'),
       {"NOTE:" + std::string(70, 'z'), " " + std::string(74, 'z'), " zzz"}},
      {"a space at byte 75 moves the cut back",
       std::string(69, 'a') + "b c",
       {"NOTE:" + std::string(69, 'a'), " b c"}},
      {"a run of spaces at the cut",
       std::string(65, 'a') + "b" + std::string(20, ' ') + "c",
       {"NOTE:" + std::string(65, 'a'), " b" + std::string(20, ' ') + "c"}},
      {"no cut possible before the limit",
       "a" + std::string(150, ' ') + "b",
       {"NOTE:", " a" + std::string(150, ' '), " b"}},
      {"a two-byte letter is not cut",
       std::string(69, 'a') + "жж",
       {"NOTE:" + std::string(69, 'a'), " жж"}},
      // Other white space at the cut would be stripped on reading, so it is kept off it too.
      {"a no-break space at the cut",
       std::string(69, 'a') + "b\xC2\xA0"
                              "c",
       {"NOTE:" + std::string(69, 'a'),
        " b\xC2\xA0"
        "c"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(note_lines(r.note), r.want);
  }
}

TEST(write_vcf, long_cyrillic_note_lines_hold_whole_letters_in_75_bytes) {
  std::string note;
  // Makes words of six two-byte letters with a space between them, so the limit meets letters and
  // spaces at changing offsets from line to line.
  for (int i = 0; i < 400; ++i) note += (i % 7 == 6) ? " " : "ю";
  // The reader trims a value, so a space at either end would be lost and the comparison at the end
  // of the test could not hold.
  note = std::string(lumaro::text::trim(note));
  const std::string written =
      lumaro::write_vcf(std::vector<Contact>{Make().first("Ю").full("Ю").note(note)});
  for (const auto& line : physical_lines(written)) {
    SCOPED_TRACE(line);
    // The bound can be strict here because every word is short enough to leave an allowed cut
    // within 75 bytes. The lines are measured without their CR LF.
    EXPECT_LE(line.size(), 75u);
    EXPECT_TRUE(lumaro::text::is_valid_utf8(line));
  }
  const auto back = parse_ok(written);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].note, note);
}

// The texts are chosen to survive the reader's own cleaning: notes made of line feeds or no-break
// spaces end in a letter, as trimming would take the last of them away, and each stays below its
// cap. What differs after reading is then the work of escaping or folding.
TEST(write_vcf, written_contacts_read_back_equal) {
  // 725 characters in 1330 bytes, well below the cap of a note but long enough to be folded many
  // times.
  const std::string words = repeat("слово ", 120) + "конец";
  const std::vector<Contact> contacts = {
      Make()
          .first("Анна")
          .last("Иванова-Петрова")
          .full("Анна Иванова-Петрова")
          .phone("+7 (912) 345-67-89")
          .extension("123")
          .extra_phones({{"8 800 555-35-35", ""}})
          .extra_emails({"anna.work@example.org"})
          .email("anna@example.ru")
          .org("ООО «Ромашка», отдел продаж")
          .note(words),
      Make().first("Jo").full("Jo").note(
          "line one\nline two\n\nafter an empty line, with \\ and ; and , and : too"),
      Make()
          .first("A\\B")
          .last("C,D")
          .full("A\\B C,D")
          .org("x\\y, z")
          .note(repeat("\\;,\n", 40) + "end"),
      Make().first("Wide").full("Wide").note(repeat("全角\xE3\x80\x80空白", 40) +
                                             repeat("ab\xC2\xA0", 50) + "z"),
      Make().org("Only Org"),
      Make().phone("555 0100"),
      Make()
          .first("Иван")
          .middle("Иванович")
          .last("Петров")
          .full("Иван Иванович Петров")
          .title("Главный бухгалтер; отдел 2")
          .addresses(
              {"ул. Ленина, д. 1, кв. 2, Москва, 101000", "a\\b; c" + repeat(" длинный", 20)})
          .birthday("--02-29")
          .websites({"https://example.org/a,b;c", "http://example.com"}),
      Make().first("Mid").middle("Only").full("Mid Only").birthday("1987-09-07"),
  };
  const auto back = parse_ok(lumaro::write_vcf(contacts));
  // Has to match before the loop, which uses one index for both lists.
  ASSERT_EQ(back.size(), contacts.size());
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    SCOPED_TRACE(i);
    if (i >= 4) {
      // A contact without names gets a full name from its FN line on reading.
      EXPECT_EQ(back[i].organization, contacts[i].organization);
      EXPECT_EQ(back[i].phone, contacts[i].phone);
      continue;
    }
    EXPECT_EQ(back[i], contacts[i]);
  }
}

// Reading does not return every contact literally, so each one is first turned by as_read_back
// into the form the reader should give. The fixed seed makes a failure repeatable.
TEST(write_vcf, generated_contacts_read_back_as_written) {
  // Every character the writer escapes, look-alikes of what the reader decodes, long notes
  // with line breaks, Cyrillic, CJK, emoji, texts at their caps, and the contact limit.
  lumaro::testing::Choices choices(20261225);
  const std::vector<Contact> contacts =
      lumaro::testing::generate_contacts(choices, lumaro::MAX_CONTACTS);
  const auto back = lumaro::parse_vcf(lumaro::write_vcf(contacts));
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_EQ(back->size(), contacts.size());
  std::size_t reported = 0;
  // Stops after five differing contacts, since a fault in the writer could otherwise report
  // thousands of them.
  for (std::size_t i = 0; i < contacts.size() && reported < 5; ++i) {
    if (const auto difference = lumaro::testing::first_difference(
            lumaro::testing::as_read_back(contacts[i]), (*back)[i])) {
      ADD_FAILURE() << "contact " << i << ": " << *difference;
      ++reported;
    }
  }
}

// Each file has a block of its own, because the trace lasts until the end of its scope and must
// not be attached to failures of the other file.
TEST(parse_vcf, reads_exports_of_other_programs) {
  {
    SCOPED_TRACE("vCard 2.1 with quoted-printable, character sets and bare parameters");
    const auto contacts = parse_ok(read_fixture("outlook_21_qp.vcf"));
    ASSERT_EQ(contacts.size(), 2u);
    // The full name is kept as FN has it, surname first, while first and last name come from N;
    // neither is rebuilt from the other. The extra phone has an empty extension, which is part of
    // the comparison too.
    EXPECT_EQ(contacts[0], Contact(Make()
                                       .first("Иван")
                                       .last("Петров")
                                       .full("Петров Иван")
                                       .phone("(495) 555-12-34")
                                       .extra_phones({{"+7 916 555-00-11", ""}})
                                       .email("ivan@example.ru")
                                       .org("Рога и копыта Бухгалтерия")
                                       .note("Первая строка\nВторая строка")
                                       .addresses({"Street 1, Moscow, 101000, Russia"})));
    EXPECT_EQ(
        contacts[1],
        Contact(Make().first("José").last("Núñez").full("José Núñez").email("jose@example.es")));
  }
  {
    SCOPED_TRACE("vCard 3.0 with groups, a folded photo and escapes");
    const auto contacts = parse_ok(read_fixture("phone_30_groups.vcf"));
    ASSERT_EQ(contacts.size(), 1u);
    // The full name keeps "Mr." and "Sr." because FN contains them, while the parts that come from
    // N leave such additions out. The address is one line in reading order, although the file
    // holds it in components.
    EXPECT_EQ(contacts[0], Contact(Make()
                                       .first("John")
                                       .last("Doe")
                                       .full("Mr. John Doe Sr.")
                                       .phone("905-555-1234")
                                       .extra_phones({{"905-222-1234", ""}})
                                       .extra_emails({"jdoe@example.net"})
                                       .email("john.doe@example.com")
                                       .org("IBM Accounting")
                                       .note("Line one\nLine two, with a comma")
                                       .middle("Richter James")
                                       .addresses({"Street4, Building 6, New York, 12345, USA"})
                                       .birthday("2012-06-06")
                                       .websites({"http://www.example.com"})));
  }
}
