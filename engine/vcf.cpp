#include "engine/vcf.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "engine/cell_values.hpp"
#include "engine/text/encoding.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

constexpr std::size_t FOLD_FIRST = 75;  // bytes of the first physical line of a content line
constexpr std::size_t FOLD_LATER = 74;  // bytes after the folding space of a continuation

char ascii_upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper_char(a[i]) != ascii_upper_char(b[i])) return false;
  return true;
}

bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_iequal(s.substr(0, prefix.size()), prefix);
}

// `needle` is upper-case ASCII.
bool ascii_icontains(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (ascii_upper_char(haystack[i]) == needle[0] &&
        ascii_iequal(haystack.substr(i, needle.size()), needle))
      return true;
  return false;
}

bool has_non_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Full Unicode upper case, as names are compared: a dotless "ı" in "emaıl" reads as "I".
std::string unicode_upper(std::string_view s) {
  return has_non_ascii(s) ? text::to_upper(s) : text::ascii_upper(s);
}

// True when `s` in Unicode upper case equals `upper` (upper-case ASCII).
bool part_upper_equals(std::string_view s, std::string_view upper) {
  if (!has_non_ascii(s)) return ascii_iequal(s, upper);
  // Each character upper-cases to at least one character, and a character has at most 4 bytes.
  if (s.size() > upper.size() * 4) return false;
  return text::to_upper(s) == upper;
}

// The same for "KEYWORD:VCARD"; no case mapping makes or removes a colon, so each side of the
// first one is compared alone and most lines are told apart without case mapping. Only an
// ASCII letter upper-cases to an ASCII letter, so a line whose first byte is another ASCII
// character than the keyword's initial in either case is told apart by that byte alone.
bool keyword_line_equals(std::string_view line, std::string_view keyword) {
  if (line.empty()) return false;
  const auto first = static_cast<unsigned char>(line.front());
  if (first < 0x80 && ascii_upper_char(static_cast<char>(first)) != keyword.front()) return false;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  return part_upper_equals(line.substr(0, colon), keyword) &&
         part_upper_equals(line.substr(colon + 1), "VCARD");
}

std::string_view trim_leading_white_space(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b == ' ' || b == '\t') {
      ++pos;
      continue;
    }
    std::size_t next = pos;
    if (!text::is_white_space(text::next_scalar(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

// The first CR or LF at or after `from`, or the size of `text`. Lines are short, so this
// tests eight bytes at a time rather than calling memchr twice per line.
std::size_t find_line_break(std::string_view text, std::size_t from) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const std::uint64_t lf = word ^ (ONES * '\n');
    const std::uint64_t cr = word ^ (ONES * '\r');
    if ((((lf - ONES) & ~lf) | ((cr - ONES) & ~cr)) & HIGHS) break;
  }
  for (; i < text.size(); ++i)
    if (text[i] == '\n' || text[i] == '\r') return i;
  return text.size();
}

// Physical lines: the text split at every CR LF, lone CR and lone LF, as if CR LF and then CR
// had been replaced by LF, without copying the text. A final line break yields a final empty
// line.
class PhysicalLines {
 public:
  explicit PhysicalLines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (done_) return false;
    const std::size_t end = find_line_break(text_, pos_);
    line = text_.substr(pos_, end - pos_);
    if (end == text_.size()) {
      done_ = true;
      return true;
    }
    pos_ = end + 1;
    if (text_[end] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

bool is_continuation(std::string_view physical) {
  return !physical.empty() && (physical.front() == ' ' || physical.front() == '\t');
}

// Logical lines: a physical line with the continuation lines after it appended, each without
// all of its leading white space. A returned view lives until the next call.
class LogicalLines {
 public:
  explicit LogicalLines(std::string_view text) : physical_(text) {}
  bool next(std::string_view& line) {
    std::string_view first;
    if (has_peeked_) {
      first = peeked_;
      has_peeked_ = false;
    } else if (!physical_.next(first)) {
      return false;
    }
    // Only the very first line of the text can be a continuation here: any later one was
    // taken by the line before it. With no line before it, it starts a logical line itself.
    bool joined = false;
    while (physical_.next(peeked_)) {
      if (!is_continuation(peeked_)) {
        has_peeked_ = true;
        break;
      }
      if (!joined) {
        buffer_.assign(first);
        joined = true;
      }
      buffer_.append(trim_leading_white_space(peeked_));
    }
    line = joined ? std::string_view(buffer_) : first;
    return true;
  }

 private:
  PhysicalLines physical_;
  std::string_view peeked_;
  bool has_peeked_ = false;
  std::string buffer_;
};

// Logical lines with quoted-printable soft line breaks joined; only a line whose head names
// ENCODING=QUOTED-PRINTABLE is joined with the lines after it.
class PropertyLines {
 public:
  explicit PropertyLines(std::string_view text) : logical_(text) {}
  bool next(std::string_view& line) {
    std::string_view current;
    if (!logical_.next(current)) return false;
    const std::string_view head = current.substr(0, current.find(':'));
    if (current.empty() || current.back() != '=' ||
        !ascii_icontains(head, "ENCODING=QUOTED-PRINTABLE")) {
      line = current;
      return true;
    }
    buffer_.assign(current);
    std::string_view following;
    while (!buffer_.empty() && buffer_.back() == '=' && logical_.next(following)) {
      buffer_.pop_back();
      buffer_.append(following);
    }
    line = buffer_;
    return true;
  }

 private:
  LogicalLines logical_;
  std::string buffer_;
};

// An ASCII "BEGIN:VCARD" line, for sizing the list; other spellings only cost a reallocation.
bool looks_like_begin(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size() || (line[i] != 'B' && line[i] != 'b')) return false;
  return ascii_iequal(text::trim(line), "BEGIN:VCARD");
}

// Characters of a line, counted only when its bytes could exceed the limit.
bool line_too_long(std::string_view line) {
  return line.size() > MAX_VCF_LINE_CHARS && text::char_count(line) > MAX_VCF_LINE_CHARS;
}

void parse_parameters(std::string_view head_rest, std::vector<VcfParameter>& params) {
  params.clear();
  while (!head_rest.empty()) {
    const std::size_t semi = head_rest.find(';');
    const std::string_view piece = head_rest.substr(0, semi);
    head_rest = semi == std::string_view::npos ? std::string_view() : head_rest.substr(semi + 1);
    const std::size_t eq = piece.find('=');
    // A bare vCard 2.1 parameter ("CELL", "QUOTED-PRINTABLE") has no "=" and is ignored.
    if (eq == std::string_view::npos) continue;
    params.push_back({text::ascii_upper(piece.substr(0, eq)), std::string(piece.substr(eq + 1))});
  }
}

void read_property(std::string_view line, Contact& card, std::vector<VcfParameter>& params) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view head = line.substr(0, colon);
  const std::string_view value = line.substr(colon + 1);
  const std::size_t semi = head.find(';');
  std::string name = unicode_upper(head.substr(0, semi));
  // A group prefix such as "item1." is dropped.
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
  const bool known = name == "TEL" || name == "EMAIL" || name == "FN" || name == "N" ||
                     name == "ORG" || name == "NOTE";
  if (!known) return;
  parse_parameters(semi == std::string_view::npos ? std::string_view() : head.substr(semi + 1),
                   params);
  // Some exports put several numbers or addresses into one value, as they do into a cell.
  if (name == "TEL") {
    const std::string decoded = decode_vcf_value(value, params, MAX_LONG_TEXT_CHARS);
    for (const std::string_view phone : split_phones(decoded)) card.push_phone(phone, "");
  } else if (name == "EMAIL") {
    const std::string decoded = decode_vcf_value(value, params, MAX_LONG_TEXT_CHARS);
    for (const std::string_view address : split_emails(decoded)) card.push_email(address);
  } else if (name == "FN") {
    if (card.full_name.empty())
      card.full_name = decode_vcf_value(value, params, MAX_SHORT_TEXT_CHARS);
  } else if (name == "N") {
    // The split ignores backslash-escaped semicolons: "N:a\;b;c" gives family name "a\".
    const std::size_t first_semi = value.find(';');
    card.last_name = decode_vcf_value(value.substr(0, first_semi), params, MAX_SHORT_TEXT_CHARS);
    if (first_semi == std::string_view::npos) {
      card.first_name.clear();
    } else {
      const std::string_view rest = value.substr(first_semi + 1);
      card.first_name =
          decode_vcf_value(rest.substr(0, rest.find(';')), params, MAX_SHORT_TEXT_CHARS);
    }
  } else if (name == "ORG") {
    if (card.organization.empty()) {
      std::string org = decode_vcf_value(value, params, MAX_SHORT_TEXT_CHARS);
      for (char& c : org)
        if (c == ';') c = ' ';
      card.organization = sanitize_text(org, MAX_SHORT_TEXT_CHARS);
    }
  } else if (card.note.empty()) {
    card.note = decode_vcf_value(value, params, MAX_LONG_TEXT_CHARS);
  }
}

std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  for (std::size_t i = s.find('\\'); i != std::string_view::npos; i = s.find('\\', start)) {
    out.append(s.substr(start, i - start));
    if (i + 1 == s.size()) {  // a final backslash stays
      out.push_back('\\');
      start = s.size();
      break;
    }
    const char n = s[i + 1];
    if (n == 'n' || n == 'N') {
      out.push_back('\n');
    } else if (n == '\\' || n == ',' || n == ';') {
      out.push_back(n);
    } else {
      out.push_back('\\');
      out.push_back(n);
    }
    start = i + 2;
  }
  out.append(s.substr(std::min(start, s.size())));
  return out;
}

bool is_stripped_control(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

// A continuation must not begin with white space, which the reader strips. Beyond the space
// and TAB, this keeps any other white space (a no-break or ideographic space) off a cut too.
bool is_fold_blocker(std::string_view line, std::size_t pos) {
  const auto b = static_cast<unsigned char>(line[pos]);
  if (b < 0x80) return text::is_white_space(b);
  std::size_t next = pos;
  return text::is_white_space(text::next_scalar(line, next));
}

bool is_boundary(std::string_view line, std::size_t pos) {
  return pos >= line.size() || (static_cast<unsigned char>(line[pos]) & 0xC0) != 0x80;
}

// Where to end the next piece of `rest` for the byte limit `limit` (< rest.size()).
std::size_t fold_cut(std::string_view rest, std::size_t limit) {
  for (std::size_t p = limit; p >= 1; --p)
    if (is_boundary(rest, p) && !is_fold_blocker(rest, p)) return p;
  for (std::size_t p = limit; p < rest.size(); ++p)
    if (is_boundary(rest, p) && !is_fold_blocker(rest, p)) return p;
  return rest.size();
}

// Appends one content line, folded, each physical line ending in CR LF.
void append_folded(std::string& out, std::string_view line) {
  if (line.size() <= FOLD_FIRST) {
    out.append(line);
    out.append("\r\n");
    return;
  }
  std::size_t cut = fold_cut(line, FOLD_FIRST);
  out.append(line.substr(0, cut));
  out.append("\r\n");
  std::string_view rest = line.substr(cut);
  while (rest.size() > FOLD_LATER) {
    cut = fold_cut(rest, FOLD_LATER);
    out.push_back(' ');
    out.append(rest.substr(0, cut));
    out.append("\r\n");
    rest = rest.substr(cut);
  }
  if (!rest.empty()) {
    out.push_back(' ');
    out.append(rest);
    out.append("\r\n");
  }
}

void append_escaped(std::string& out, std::string_view s) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '\\' && c != ';' && c != ',' && c != '\n') continue;
    out.append(s.substr(start, i - start));
    out.push_back('\\');
    out.push_back(c == '\n' ? 'n' : c);
    start = i + 1;
  }
  out.append(s.substr(start));
}

}  // namespace

Result<std::vector<Contact>> parse_vcf(std::string_view text) {
  // Every physical line is measured before anything is parsed, so this error wins. The same
  // pass counts the cards, so the list is allocated once.
  std::size_t begin_lines = 0;
  {
    PhysicalLines lines(text);
    std::string_view line;
    while (lines.next(line)) {
      if (line_too_long(line)) return Error::vcf_line_too_long(MAX_VCF_LINE_CHARS);
      if (looks_like_begin(line)) ++begin_lines;
    }
  }

  std::vector<Contact> contacts;
  contacts.reserve(std::min(begin_lines, MAX_CONTACTS));
  std::optional<Contact> open;
  std::vector<VcfParameter> params;
  PropertyLines lines(text);
  std::string_view raw_line;
  while (lines.next(raw_line)) {
    const std::string_view line = text::trim(raw_line);
    if (line.empty()) continue;
    if (keyword_line_equals(line, "END")) {
      if (!open) continue;
      Contact card = std::move(*open);
      open.reset();
      card.apply_invariants();
      if (card.is_empty()) continue;
      if (contacts.size() == MAX_CONTACTS) return Error::too_many_contacts(MAX_CONTACTS);
      contacts.push_back(std::move(card));
    } else if (keyword_line_equals(line, "BEGIN")) {
      // A card still open is lost with its properties.
      open.emplace();
    } else if (open) {
      read_property(line, *open, params);
    }
  }
  return contacts;
}

std::string decode_vcf_value(std::string_view raw, std::span<const VcfParameter> params,
                             std::size_t max_chars) {
  bool quoted_printable = false;
  for (const auto& p : params)
    if (p.name == "ENCODING" && ascii_iequal(p.value, "quoted-printable")) quoted_printable = true;

  std::string decoded;
  std::string_view value = raw;
  if (quoted_printable) {
    std::string_view label = "UTF-8";
    for (const auto& p : params) {
      if (p.name == "CHARSET") {
        label = p.value;
        break;
      }
    }
    const auto encoding = text::resolve_encoding_label(label);
    decoded = text::decode_bytes(qp_decode_bytes(raw), encoding ? *encoding : "UTF-8");
    value = decoded;
  } else if (raw.size() > 11 && ascii_istarts_with(raw, "=?utf-8?q?") &&
             raw.substr(raw.size() - 2) == "?=") {
    std::string word(raw.substr(10, raw.size() - 12));
    for (char& c : word)
      if (c == '_') c = ' ';
    decoded = text::decode_utf8_lossy(qp_decode_bytes(word));
    value = decoded;
  }

  std::string unescaped;
  if (value.find('\\') != std::string_view::npos) {
    unescaped = unescape(value);
    value = unescaped;
  }
  // One scan tells which of the removals below have anything to do.
  bool has_stripped = false;
  bool has_cr = false;
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) continue;
    if (is_stripped_control(b)) has_stripped = true;
    if (b == '\r') has_cr = true;
  }
  std::string stripped;
  if (has_stripped) {
    stripped = strip_c0_controls(value);
    value = stripped;
  }
  if (has_cr) return sanitize_text(value, max_chars);
  // The rules of sanitize_text, counting characters only when the bytes could pass the cap.
  const std::string_view trimmed = text::trim(value);
  return std::string(trimmed.size() <= max_chars ? trimmed : text::take_chars(trimmed, max_chars));
}

std::string qp_decode_bytes(std::string_view bytes) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '=') {
      out.push_back(c);
      continue;
    }
    if (i + 1 == bytes.size()) break;  // a final "=" is dropped
    if (i + 2 < bytes.size() && hex(bytes[i + 1]) >= 0 && hex(bytes[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(bytes[i + 1]) * 16 + hex(bytes[i + 2])));
      i += 2;
      continue;
    }
    out.push_back('=');
  }
  return out;
}

std::string strip_c0_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!is_stripped_control(static_cast<unsigned char>(s[i]))) continue;
    out.append(s.substr(start, i - start));
    start = i + 1;
  }
  out.append(s.substr(start));
  return out;
}

std::string escape_vcf_value(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  append_escaped(out, s);
  return out;
}

std::string write_vcf(std::span<const Contact> contacts) {
  std::string out;
  std::size_t estimate = 0;
  for (const auto& c : contacts)
    estimate += 120 + c.first_name.size() * 2 + c.last_name.size() * 2 + c.full_name.size() +
                c.phone.size() + c.email.size() + c.organization.size() + c.note.size() * 11 / 10;
  out.reserve(estimate);

  std::string line;
  auto emit = [&](std::string_view prefix, std::string_view value) {
    line.assign(prefix);
    append_escaped(line, value);
    append_folded(out, line);
  };
  for (const auto& c : contacts) {
    if (c.is_empty()) continue;
    out.append("BEGIN:VCARD\r\nVERSION:3.0\r\n");
    if (!c.first_name.empty() || !c.last_name.empty()) {
      line.assign("N:");
      append_escaped(line, c.last_name);
      line.push_back(';');
      append_escaped(line, c.first_name);
      line.append(";;;");
      append_folded(out, line);
      emit("FN:", c.display_name());
    } else if (!c.full_name.empty()) {
      // The full name stands in the given-name slot.
      line.assign("N:;");
      append_escaped(line, c.full_name);
      line.append(";;;");
      append_folded(out, line);
      emit("FN:", c.full_name);
    } else {
      out.append("N:;;;;\r\n");
      emit("FN:", !c.organization.empty() ? c.organization : !c.phone.empty() ? c.phone : c.email);
    }
    auto phone_line = [&](const std::string& phone, const std::string& extension) {
      if (phone.empty()) return;
      if (extension.empty()) {
        emit("TEL;TYPE=CELL:", phone);
        return;
      }
      line.assign("TEL;TYPE=WORK,VOICE:");
      append_escaped(line, phone);
      line.append(" ext. ");
      append_escaped(line, extension);
      append_folded(out, line);
    };
    // The pairs of phones() and the addresses of emails(), without copying them.
    phone_line(c.phone, c.extension);
    for (const auto& extra : c.extra_phones) phone_line(extra.phone, extra.extension);
    if (!c.email.empty()) emit("EMAIL;TYPE=INTERNET:", c.email);
    for (const auto& extra : c.extra_emails)
      if (!extra.empty()) emit("EMAIL;TYPE=INTERNET:", extra);
    if (!c.organization.empty()) emit("ORG:", c.organization);
    if (!c.note.empty()) emit("NOTE:", c.note);
    out.append("END:VCARD\r\n\r\n");
  }
  return out;
}

}  // namespace lumaro
