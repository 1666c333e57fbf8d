#include "engine/vcf.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>

#include "engine/birthday.hpp"
#include "engine/cell_values.hpp"
#include "engine/cores.hpp"
#include "engine/text/ascii.hpp"
#include "engine/text/detect.hpp"
#include "engine/text/encoding.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

using text::ascii_iequal;
using text::ascii_upper_char;

constexpr std::size_t FOLD_FIRST = 75;  // bytes of the first physical line of a content line
constexpr std::size_t FOLD_LATER = 74;  // bytes after the folding space of a continuation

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

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view ascii_trim(std::string_view s) {
  while (!s.empty() && is_ascii_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_white_space(s.back())) s.remove_suffix(1);
  return s;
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

bool is_utf16(std::string_view encoding) {
  return encoding == "UTF-16LE" || encoding == "UTF-16BE";
}

// The bytes the lines are found in, and how they become text.
struct Source {
  std::string_view bytes;
  std::string_view whole;               // all of the file's lines, when `bytes` is a piece of them
  std::string_view encoding = "UTF-8";  // canonical name of the file's encoding
  // `bytes` are in `encoding`, an ASCII-compatible encoding other than UTF-8; otherwise they
  // are well-formed UTF-8.
  bool legacy = false;
  // `bytes` are the file's own, so a raw value's CHARSET may describe them; not so once the
  // file was decoded as a whole (UTF-16, or UTF-8 mended).
  bool raw_labels = true;
  // The encoding of the quoted-printable values without a character set that are not UTF-8,
  // outside a legacy file: told by the detector from all of them together, once needed.
  mutable std::optional<std::string_view> unlabelled_qp;
};

std::string_view trim_line(std::string_view line, const Source& src) {
  return src.legacy ? ascii_trim(line) : text::trim(line);
}

enum class Keyword { None, Begin, End };

// Which of "BEGIN:VCARD" and "END:VCARD" a trimmed line of the source is. A line whose first
// byte is ASCII and neither keyword's initial is neither, told by that byte alone. A line of a
// legacy file with other bytes than ASCII is read in the file's encoding first, so that its
// white space is white space.
Keyword keyword_of(std::string_view line, const Source& src) {
  if (line.empty()) return Keyword::None;
  const auto first = static_cast<unsigned char>(line.front());
  const char initial = ascii_upper_char(static_cast<char>(first));
  if (first < 0x80 && initial != 'B' && initial != 'E') return Keyword::None;
  // Each character upper-cases to at least one and has at most 4 bytes, so a longer line of
  // text is neither keyword line.
  constexpr std::size_t LONGEST = 4 * std::string_view("BEGIN:VCARD").size();
  if (!src.legacy && line.size() > LONGEST) return Keyword::None;
  if (!has_non_ascii(line)) {
    if (ascii_iequal(line, "END:VCARD")) return Keyword::End;
    return ascii_iequal(line, "BEGIN:VCARD") ? Keyword::Begin : Keyword::None;
  }
  std::string decoded;
  if (src.legacy && has_non_ascii(line)) {
    decoded = text::decode_bytes(line, src.encoding);
    line = text::trim(decoded);
  }
  if (keyword_line_equals(line, "END")) return Keyword::End;
  if (keyword_line_equals(line, "BEGIN")) return Keyword::Begin;
  return Keyword::None;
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

// Physical lines: the bytes split at every CR LF, lone CR and lone LF, as if CR LF and then CR
// had been replaced by LF, without copying them. A final line break yields a final empty line.
// No ASCII-compatible encoding uses the bytes of CR or LF inside a character.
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
// its first character, the one space or TAB that folding put there; any white space after it
// belongs to the value. A returned view lives until the next call.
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
      buffer_.append(peeked_.substr(1));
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
// ENCODING=QUOTED-PRINTABLE is joined with the lines after it. A soft break on the value's
// last line never takes a BEGIN:VCARD or END:VCARD line after it: that line stays its own.
class PropertyLines {
 public:
  explicit PropertyLines(const Source& src) : src_(src), logical_(src.bytes) {}
  bool next(std::string_view& line) {
    std::string_view current;
    if (has_held_) {
      current = held_;
      has_held_ = false;
    } else if (!logical_.next(current)) {
      return false;
    }
    line = current;
    if (current.empty() || current.back() != '=') return true;
    const std::string_view head = current.substr(0, current.find(':'));
    if (!ascii_icontains(head, "ENCODING=QUOTED-PRINTABLE")) return true;
    buffer_.assign(current);
    std::string_view following;
    while (!buffer_.empty() && buffer_.back() == '=' && logical_.next(following)) {
      const std::string_view trimmed = trim_line(following, src_);
      if (keyword_of(trimmed, src_) != Keyword::None) {
        // The view lives until the next call of logical_, which comes after it is read.
        held_ = following;
        has_held_ = true;
        break;
      }
      buffer_.pop_back();
      buffer_.append(following);
    }
    line = buffer_;
    return true;
  }

 private:
  const Source& src_;
  LogicalLines logical_;
  std::string buffer_;
  std::string_view held_;
  bool has_held_ = false;
};

// An ASCII "BEGIN:VCARD" line, for sizing the list; other spellings only cost a reallocation.
bool looks_like_begin(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size() || (line[i] != 'B' && line[i] != 'b')) return false;
  return ascii_iequal(ascii_trim(line), "BEGIN:VCARD");
}

// Characters of a line, counted only when its bytes could exceed the limit.
bool line_too_long(std::string_view line, const Source& src) {
  if (line.size() <= MAX_VCF_LINE_CHARS) return false;
  if (!src.legacy) return text::char_count(line) > MAX_VCF_LINE_CHARS;
  return text::char_count(text::decode_bytes(line, src.encoding)) > MAX_VCF_LINE_CHARS;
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

// The encoding a CHARSET parameter names: the first one counts, its surrounding double quotes
// dropped; nothing without one or when it names no encoding (nor for the "replacement"
// encoding, which would read every value as one U+FFFD).
std::optional<std::string_view> charset_of(std::span<const VcfParameter> params) {
  for (const auto& p : params) {
    if (p.name != "CHARSET") continue;
    std::string_view label = p.value;
    if (label.size() >= 2 && label.front() == '"' && label.back() == '"')
      label = label.substr(1, label.size() - 2);
    const auto encoding = text::resolve_encoding_label(label);
    if (!encoding || *encoding == "replacement") return std::nullopt;
    return encoding;
  }
  return std::nullopt;
}

bool is_quoted_printable(std::span<const VcfParameter> params) {
  for (const auto& p : params)
    if (p.name == "ENCODING" && ascii_iequal(p.value, "quoted-printable")) return true;
  return false;
}

// The encoding of quoted-printable bytes without a character set that are not UTF-8, outside
// a legacy file. One short value says little, so the detector reads the bytes of every such
// value of the file together (up to 64 KiB); without any in the file, `bytes` alone.
std::string_view unlabelled_qp_encoding(const Source& src, std::string_view bytes) {
  if (src.unlabelled_qp) return *src.unlabelled_qp;
  constexpr std::size_t ENOUGH = 64 * 1024;
  std::string pooled;
  std::vector<VcfParameter> params;
  // The whole file, so that every piece of a file parsed in pieces reads the same values.
  Source all = src;
  all.bytes = src.whole;
  PropertyLines lines(all);
  std::string_view line;
  while (pooled.size() < ENOUGH && lines.next(line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view head = line.substr(0, colon);
    if (!ascii_icontains(head, "ENCODING=QUOTED-PRINTABLE")) continue;
    const std::size_t semi = head.find(';');
    parse_parameters(semi == std::string_view::npos ? std::string_view() : head.substr(semi + 1),
                     params);
    if (!is_quoted_printable(params) || charset_of(params)) continue;
    const std::string decoded = qp_decode_bytes(line.substr(colon + 1));
    if (text::is_valid_utf8(decoded)) continue;
    pooled.append(decoded).push_back('\n');
  }
  src.unlabelled_qp = text::detect_encoding(pooled.empty() ? bytes : std::string_view(pooled));
  return *src.unlabelled_qp;
}

// A raw value's text before unescaping: the transfer encoding undone and the bytes read in
// their character set. The view points into `raw` or `buffer`.
std::string_view value_text(std::string_view raw, std::span<const VcfParameter> params,
                            const Source& src, std::string& buffer) {
  if (is_quoted_printable(params)) {
    std::string bytes = qp_decode_bytes(raw);
    if (const auto charset = charset_of(params)) {
      buffer = text::decode_bytes(bytes, *charset);
    } else if (text::is_valid_utf8(bytes)) {
      buffer = std::move(bytes);
    } else {
      buffer =
          text::decode_bytes(bytes, src.legacy ? src.encoding : unlabelled_qp_encoding(src, bytes));
    }
    return buffer;
  }

  std::string_view value = raw;
  const auto charset = src.raw_labels ? charset_of(params) : std::nullopt;
  // Raw bytes cannot be UTF-16 in a file whose lines are found byte by byte.
  const bool charset_applies = charset && !is_utf16(*charset);
  if (src.legacy) {
    if (charset_applies) {
      buffer = text::decode_bytes(raw, *charset);
      value = buffer;
    } else if (has_non_ascii(raw)) {
      buffer = text::decode_bytes(raw, src.encoding);
      value = buffer;
    }
  } else if (charset_applies && *charset == "ISO-2022-JP" && !has_non_ascii(raw)) {
    // A UTF-8 file's raw value is UTF-8 whatever its CHARSET says: a legacy-encoded value is
    // almost never well-formed UTF-8, so the label was left behind when the file was saved
    // anew. Only the seven-bit ISO-2022-JP writes its text in ASCII bytes.
    buffer = text::decode_bytes(raw, *charset);
    value = buffer;
  }

  if (value.size() > 11 && ascii_istarts_with(value, "=?utf-8?q?") &&
      value.substr(value.size() - 2) == "?=") {
    std::string word(value.substr(10, value.size() - 12));
    for (char& c : word)
      if (c == '_') c = ' ';
    buffer = text::decode_utf8_lossy(qp_decode_bytes(word));
    value = buffer;
  }
  return value;
}

// Backslash escapes: "\n" and "\N" are a line feed, and a backslash before any other character
// gives that character ("\\" one backslash, "\;" a semicolon, "\:" a colon); a backslash at
// the very end stays.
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
    out.push_back(n == 'n' || n == 'N' ? '\n' : n);
    start = i + 2;
  }
  out.append(s.substr(std::min(start, s.size())));
  return out;
}

bool is_stripped_control(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

// Unescaping, control characters, trimming and the cap.
std::string finish_value(std::string_view value, std::size_t max_chars) {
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

// The components of a structured value, cut at each ";" that no backslash escapes; the
// escapes stay for finish_value.
void split_components(std::string_view value, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\') {
      ++i;
    } else if (value[i] == ';') {
      out.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(value.substr(start));
}

enum class Property { Tel, Email, Fn, N, Org, Note, Title, Adr, Label, Bday, Url, ShowAs, Other };

Property property_named(std::string_view name) {
  if (name == "TEL") return Property::Tel;
  if (name == "EMAIL") return Property::Email;
  if (name == "FN") return Property::Fn;
  if (name == "N") return Property::N;
  if (name == "ORG") return Property::Org;
  if (name == "NOTE") return Property::Note;
  if (name == "TITLE") return Property::Title;
  if (name == "ADR") return Property::Adr;
  if (name == "LABEL") return Property::Label;
  if (name == "BDAY") return Property::Bday;
  if (name == "URL") return Property::Url;
  if (name == "X-ABSHOWAS") return Property::ShowAs;
  return Property::Other;
}

// The card being read and what its later properties depend on.
struct OpenCard {
  Contact contact;
  bool company = false;  // marked as a company's card: its full name is not split into names
  std::vector<std::string> labels;  // LABEL values, kept for a card without ADR
};

// Scratch space of the reader, kept from one property to the next.
struct Scratch {
  std::vector<VcfParameter> params;
  std::vector<std::string_view> components;
  std::vector<std::string_view> values;  // the phones or addresses of one value
  std::string buffer;
  std::vector<std::pair<std::size_t, std::size_t>> note_pieces;  // offset and size in the note
};

// Several NOTE properties are joined in order by a line break, each text once.
void add_note(Contact& card, std::string value, Scratch& scratch) {
  if (value.empty()) return;
  std::string& note = card.note;
  auto& pieces = scratch.note_pieces;
  if (note.empty()) {
    pieces.clear();
    note = std::move(value);
    pieces.emplace_back(0, note.size());
    return;
  }
  for (const auto& [offset, size] : pieces)
    if (size == value.size() && note.compare(offset, size, value) == 0) return;
  if (note.size() >= MAX_LONG_TEXT_CHARS && text::char_count(note) >= MAX_LONG_TEXT_CHARS) return;
  note.push_back('\n');
  pieces.emplace_back(note.size(), value.size());
  note.append(value);
  if (note.size() > MAX_LONG_TEXT_CHARS)
    note.resize(text::take_chars(note, MAX_LONG_TEXT_CHARS).size());
}

// The values of a component's list, cut at each "," that no backslash escapes.
std::vector<std::string_view> split_list(std::string_view component) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < component.size(); ++i) {
    if (component[i] == '\\') {
      ++i;
    } else if (component[i] == ',') {
      out.push_back(component.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(component.substr(start));
  return out;
}

// The additional names of N, its third component; a list of them is joined by spaces.
std::string additional_names(std::string_view component) {
  std::string names;
  for (const std::string_view piece : split_list(component)) {
    const std::string name = finish_value(piece, MAX_SHORT_TEXT_CHARS);
    if (name.empty()) continue;
    if (!names.empty()) names.push_back(' ');
    names.append(name);
  }
  return sanitize_text(names, MAX_SHORT_TEXT_CHARS);
}

// One ADR as a line: street, extended address, post office box, locality, region, postal
// code, country, each component's list joined by ", ", empty ones left out.
std::string address_line(std::string_view text, Scratch& scratch) {
  split_components(text, scratch.components);
  const auto& components = scratch.components;
  static constexpr std::size_t READING_ORDER[] = {2, 1, 0, 3, 4, 5, 6};
  std::vector<std::size_t> order(std::begin(READING_ORDER), std::end(READING_ORDER));
  for (std::size_t extra = 7; extra < components.size(); ++extra) order.push_back(extra);
  std::string line;
  for (const std::size_t index : order) {
    if (index >= components.size()) continue;
    for (const std::string_view piece : split_list(components[index])) {
      const std::string part = finish_value(piece, MAX_ADDRESS_CHARS);
      if (part.empty()) continue;
      if (!line.empty()) {
        // "Silicon Alley 5\,;New York" would otherwise leave a comma before the separator.
        while (!line.empty() && (line.back() == ',' || line.back() == ' ')) line.pop_back();
        line.append(", ");
      }
      line.append(part);
    }
    // push_address caps the line; the parts beyond the cap need no reading.
    if (line.size() > MAX_ADDRESS_CHARS * 4) break;
  }
  return line;
}

void read_property(std::string_view line, OpenCard& card, const Source& src, Scratch& scratch) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view head = line.substr(0, colon);
  const std::string_view value = line.substr(colon + 1);
  const std::size_t semi = head.find(';');
  std::string_view name_bytes = head.substr(0, semi);
  std::string decoded_name;
  if (src.legacy && has_non_ascii(name_bytes)) {
    decoded_name = text::decode_bytes(name_bytes, src.encoding);
    name_bytes = decoded_name;
  }
  std::string name = unicode_upper(name_bytes);
  // A group prefix such as "item1." is dropped.
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
  const Property property = property_named(name);
  if (property == Property::Other) return;
  auto& params = scratch.params;
  parse_parameters(semi == std::string_view::npos ? std::string_view() : head.substr(semi + 1),
                   params);
  Contact& c = card.contact;
  const std::string_view text = value_text(value, params, src, scratch.buffer);
  switch (property) {
    // Some exports put several numbers or addresses into one value, as they do into a cell.
    case Property::Tel: {
      const std::string phones = finish_value(text, MAX_LONG_TEXT_CHARS);
      split_phones(phones, scratch.values);
      for (const std::string_view phone : scratch.values) c.push_phone(phone, "");
      break;
    }
    case Property::Email: {
      const std::string addresses = finish_value(text, MAX_LONG_TEXT_CHARS);
      split_emails(addresses, scratch.values);
      for (const std::string_view address : scratch.values) c.push_email(address);
      break;
    }
    case Property::Fn:
      if (c.full_name.empty()) c.full_name = finish_value(text, MAX_SHORT_TEXT_CHARS);
      break;
    case Property::N: {
      // The first N that names anybody counts, so a later one cannot disagree with FN.
      if (!c.first_name.empty() || !c.last_name.empty()) break;
      split_components(text, scratch.components);
      const auto& parts = scratch.components;
      c.last_name = finish_value(parts[0], MAX_SHORT_TEXT_CHARS);
      c.first_name =
          parts.size() > 1 ? finish_value(parts[1], MAX_SHORT_TEXT_CHARS) : std::string();
      c.middle_name = parts.size() > 2 ? additional_names(parts[2]) : std::string();
      break;
    }
    case Property::Org: {
      if (!c.organization.empty()) break;
      if (text.find(';') == std::string_view::npos) {
        c.organization = finish_value(text, MAX_SHORT_TEXT_CHARS);
        break;
      }
      // The units, each trimmed, joined by one space; empty units leave no trace.
      split_components(text, scratch.components);
      std::string org;
      for (const std::string_view part : scratch.components) {
        const std::string unit = finish_value(part, MAX_SHORT_TEXT_CHARS);
        if (unit.empty()) continue;
        if (!org.empty()) org.push_back(' ');
        org.append(unit);
      }
      c.organization = sanitize_text(org, MAX_SHORT_TEXT_CHARS);
      break;
    }
    case Property::Note:
      add_note(c, finish_value(text, MAX_LONG_TEXT_CHARS), scratch);
      break;
    case Property::Title:
      if (c.title.empty()) c.title = finish_value(text, MAX_SHORT_TEXT_CHARS);
      break;
    case Property::Adr:
      c.push_address(address_line(text, scratch));
      break;
    case Property::Label:
      card.labels.push_back(finish_value(text, MAX_ADDRESS_CHARS));
      break;
    case Property::Bday:
      if (c.birthday.empty()) {
        if (auto birthday = parse_vcf_birthday(finish_value(text, MAX_SHORT_TEXT_CHARS), params))
          c.birthday = std::move(*birthday);
      }
      break;
    case Property::Url:
      // A URL is kept as text; "http\://", as phones write it, reads as "http://".
      c.push_website(finish_value(text, MAX_WEBSITE_CHARS));
      break;
    case Property::ShowAs:
      if (ascii_iequal(text::trim(text), "COMPANY")) card.company = true;
      break;
    case Property::Other:
      break;
  }
}

// A UTF-16 file without a byte-order mark shows "BEGIN:VCARD" (any case) with a NUL byte
// beside every letter near its start; nothing else is looked at here.
std::optional<std::string_view> utf16_by_begin_line(std::string_view bytes) {
  constexpr std::string_view KEYWORD = "BEGIN:VCARD";
  const std::string_view prefix = bytes.substr(0, 64 * 1024);
  if (prefix.find('\0') == std::string_view::npos) return std::nullopt;
  const auto matches = [&](std::size_t at, std::size_t letter) {
    for (std::size_t k = 0; k < KEYWORD.size(); ++k) {
      const char c = prefix[at + 2 * k + letter];
      if (ascii_upper_char(c) != KEYWORD[k] || prefix[at + 2 * k + 1 - letter] != '\0')
        return false;
    }
    return true;
  };
  for (std::size_t at = 0; at + 2 * KEYWORD.size() <= prefix.size(); ++at) {
    if (matches(at, 0)) return at % 2 == 0 ? "UTF-16LE" : "UTF-16BE";
    if (matches(at, 1)) return at % 2 == 0 ? "UTF-16BE" : "UTF-16LE";
  }
  return std::nullopt;
}

// The file's encoding, the bytes after its byte-order mark, and whether they are known to be
// well-formed UTF-8 already.
struct FileEncoding {
  std::string_view name;
  std::string_view rest;
  bool valid_utf8 = false;
};

FileEncoding file_encoding(std::string_view bytes, std::optional<std::string_view> forced,
                           std::size_t threads) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return {"UTF-8", bytes.substr(3)};
  if (bytes.starts_with("\xFF\xFE")) return {"UTF-16LE", bytes.substr(2)};
  if (bytes.starts_with("\xFE\xFF")) return {"UTF-16BE", bytes.substr(2)};
  if (forced) {
    if (const auto encoding = text::resolve_encoding_label(*forced)) return {*encoding, bytes};
  }
  if (const auto utf16 = utf16_by_begin_line(bytes)) return {*utf16, bytes};
  if (text::is_valid_utf8(bytes, threads)) return {"UTF-8", bytes, true};
  return {text::detect_encoding(bytes), bytes};
}

// The source the lines are read from; a file that is not read byte by byte is decoded as a
// whole into `storage`.
Source open_source(std::string_view bytes, std::optional<std::string_view> forced,
                   std::string& storage, std::size_t threads) {
  const FileEncoding file = file_encoding(bytes, forced, threads);
  Source src;
  src.encoding = file.name;
  src.bytes = file.rest;
  src.whole = file.rest;
  if (file.name == "UTF-8") {
    if (file.valid_utf8 || text::is_valid_utf8(file.rest, threads)) return src;
    storage = text::decode_utf8_lossy(file.rest);
  } else if (is_utf16(file.name)) {
    storage = text::decode_utf16(file.rest, file.name == "UTF-16LE");
  } else if (file.name == "ISO-2022-JP" || file.name == "replacement") {
    // Not ASCII-compatible: escape sequences in ASCII bytes switch its character sets.
    storage = text::decode_bytes(file.rest, file.name);
  } else {
    src.legacy = true;
    return src;
  }
  src.bytes = storage;
  src.whole = storage;
  src.raw_labels = false;
  return src;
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

// The bytes a value escapes: backslash, ";", "," and line feed.
constexpr std::array<bool, 256> ESCAPED_BYTES = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : {'\\', ';', ',', '\n'}) table[c] = true;
  return table;
}();

// Whether any of the eight bytes of `word` is one to escape (exact: a zero byte of each
// comparison is found without false alarms as a whole).
bool has_escaped_byte(std::uint64_t word) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return (x - ONES) & ~x & HIGHS; };
  return (has_zero(word ^ (ONES * '\\')) | has_zero(word ^ (ONES * ';')) |
          has_zero(word ^ (ONES * ',')) | has_zero(word ^ (ONES * '\n'))) != 0;
}

void append_escaped(std::string& out, std::string_view s) {
  // A value that the reader would take for an encoded-word starts with an escaped "=".
  if (s.size() > 11 && s.front() == '=' && ascii_istarts_with(s, "=?utf-8?q?") &&
      s.substr(s.size() - 2) == "?=")
    out.push_back('\\');
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    // Eight bytes at a time while none of them needs escaping.
    if (s.size() - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + i, sizeof word);
      if (!has_escaped_byte(word)) {
        i += 8;
        continue;
      }
    }
    const char c = s[i++];
    if (!ESCAPED_BYTES[static_cast<unsigned char>(c)]) continue;
    out.append(s.substr(start, i - 1 - start));
    out.push_back('\\');
    out.push_back(c == '\n' ? 'n' : c);
    start = i;
  }
  out.append(s.substr(start));
}

}  // namespace

std::string_view vcf_file_encoding(std::string_view bytes,
                                   std::optional<std::string_view> forced_encoding) {
  return file_encoding(bytes, forced_encoding, usable_cores()).name;
}

namespace {

// The cards of `src` with the state of a fresh parse, each finished one handed to `keep`
// (which returns false once a card past the limit completes); returns what `keep` last did.
template <class Keep>
bool parse_cards(const Source& src, Keep&& keep) {
  std::optional<OpenCard> open;
  Scratch scratch;
  PropertyLines lines(src);
  std::string_view raw_line;
  while (lines.next(raw_line)) {
    const std::string_view line = trim_line(raw_line, src);
    if (line.empty()) continue;
    const Keyword keyword = keyword_of(line, src);
    if (keyword == Keyword::End) {
      if (!open) continue;
      OpenCard card = std::move(*open);
      open.reset();
      Contact& c = card.contact;
      if (c.addresses.empty())
        for (const std::string& label : card.labels) c.push_address(label);
      // A company's name is not split into a given and a family name.
      if (!card.company || c.full_name.empty()) c.apply_invariants();
      if (c.is_empty()) continue;
      if (!keep(std::move(c))) return false;
    } else if (keyword == Keyword::Begin) {
      // A card still open is lost with its properties.
      open.emplace();
    } else if (open) {
      read_property(line, *open, src, scratch);
    }
  }
  return true;
}

// Below this many bytes a piece is not given a thread of its own: starting one costs more
// than it saves, and each thread's allocations stay in a memory pool of its own.
constexpr std::size_t PIECE_BYTES = 256 * 1024;
constexpr std::size_t PIECES_PER_THREAD = 3;

// Where the text can be cut so that each piece parses as it would within the whole: at the
// start of a physical line that is a BEGIN line with no continuation after it. Whatever was
// open is dropped there, a folded line cannot run into it and quoted-printable joining stops
// before it, so the parse of what follows does not depend on what came before.
//
// Every physical line is measured first, and the lines that look like BEGIN lines counted (as
// many slots as that are set aside for the contacts). With several pieces the text is scanned
// in spans of whole lines at once, and the cuts are chosen from what the spans found.
struct LineScan {
  // A BEGIN line, the lines before it in its span that look like BEGIN lines, and whether
  // the line after it is a continuation, which would keep the text from being cut there.
  struct Begin {
    std::size_t at;
    std::size_t begins_before;
    bool folded;
  };
  bool too_long = false;
  std::size_t begin_lines = 0;
  std::vector<Begin> begins;
};

// The lines of text[from, to), where `to` is the text's end or follows a line break. With
// `find_begins`, also every BEGIN line in it.
void scan_span(std::string_view text, std::size_t from, std::size_t to, const Source& src,
               bool find_begins, LineScan& out) {
  const std::string_view span = text.substr(from, to - from);
  PhysicalLines lines(span);
  std::string_view line;
  bool open = false;  // the last BEGIN line waits for the line after it
  while (lines.next(line)) {
    // The empty line after a span's final break is the next span's first line.
    if (to < text.size() && line.empty() && line.data() == span.data() + span.size()) break;
    if (open) {
      out.begins.back().folded = is_continuation(line);
      open = false;
    }
    if (line_too_long(line, src)) {
      out.too_long = true;
      return;
    }
    if (find_begins && !line.empty() && (line.front() == 'B' || line.front() == 'b') &&
        keyword_of(trim_line(line, src), src) == Keyword::Begin) {
      out.begins.push_back(
          {static_cast<std::size_t>(line.data() - text.data()), out.begin_lines, false});
      open = true;
    }
    if (looks_like_begin(line)) ++out.begin_lines;
  }
  if (open) out.begins.back().folded = to < text.size() && (text[to] == ' ' || text[to] == '\t');
}

// Fails when a line is too long; otherwise the lines that look like BEGIN lines, and with
// several pieces where to cut: each cut the offset of a BEGIN line, ascending, none at 0, the
// next one at least a piece's share of the text further on; and for each, the lines before it
// that look like BEGIN lines.
bool scan_lines(std::string_view text, const Source& src, std::size_t pieces,
                std::size_t& begin_lines, std::vector<std::size_t>& cuts,
                std::vector<std::size_t>& begins) {
  // A span for each piece, on a thread of its own; the spans end after a line feed, which no
  // encoding read here uses inside a character.
  const std::size_t span_count = std::max<std::size_t>(pieces, 1);
  std::vector<std::size_t> ends;
  for (std::size_t k = 1; k < span_count; ++k) {
    const std::size_t from = std::max(k * text.size() / span_count, ends.empty() ? 0 : ends.back());
    const std::size_t feed = text.find('\n', from);
    if (feed == std::string_view::npos) break;
    if (ends.empty() || feed + 1 > ends.back()) ends.push_back(feed + 1);
  }
  ends.push_back(text.size());
  std::vector<LineScan> spans(ends.size());
  const auto scan = [&](std::size_t k) {
    scan_span(text, k == 0 ? 0 : ends[k - 1], ends[k], src, pieces > 1, spans[k]);
  };
  run_pieces(spans.size(), scan);
  begin_lines = 0;
  std::size_t next = 0;
  for (const LineScan& span : spans) {
    if (span.too_long) return false;
    for (const LineScan::Begin& begin : span.begins) {
      if (begin.at < next) continue;
      next = begin.at + text.size() / pieces;
      if (!begin.folded && begin.at > 0) {
        cuts.push_back(begin.at);
        begins.push_back(begin_lines + begin.begins_before);
      }
    }
    begin_lines += span.begin_lines;
  }
  return true;
}

// The text of a piece up to its cut: the line break before the cut stays out, so the piece
// ends as the line before the cut ends within the whole text.
std::string_view without_final_break(std::string_view piece) {
  if (piece.ends_with("\r\n")) return piece.substr(0, piece.size() - 2);
  if (piece.ends_with('\n') || piece.ends_with('\r')) return piece.substr(0, piece.size() - 1);
  return piece;
}

// One piece of the text and where its contacts go: first into the slots of the one list set
// aside for it (as many as it has lines that look like BEGIN lines), then, should it find
// more cards than that, into a list of its own.
struct Piece {
  Source src;
  std::size_t first_slot = 0;
  std::size_t slots = 0;
  std::size_t used = 0;
  std::vector<Contact> overflow;
  bool within = true;
};

// The pieces' contacts in file order in `contacts`, whose first slots they fill; the list
// is compacted in place unless a piece needed more slots than it was given.
void gather(std::vector<Piece>& pieces, std::vector<Contact>& contacts) {
  const bool overflowed =
      std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return !p.overflow.empty(); });
  if (!overflowed) {
    std::size_t to = 0;
    for (const Piece& piece : pieces) {
      for (std::size_t k = 0; k < piece.used; ++k, ++to)
        if (to != piece.first_slot + k) contacts[to] = std::move(contacts[piece.first_slot + k]);
    }
    contacts.resize(to);
    return;
  }
  std::size_t total = 0;
  for (const Piece& piece : pieces) total += piece.used + piece.overflow.size();
  std::vector<Contact> joined;
  joined.reserve(total);
  for (Piece& piece : pieces) {
    const auto first = contacts.begin() + static_cast<std::ptrdiff_t>(piece.first_slot);
    std::move(first, first + static_cast<std::ptrdiff_t>(piece.used), std::back_inserter(joined));
    std::move(piece.overflow.begin(), piece.overflow.end(), std::back_inserter(joined));
    std::vector<Contact>().swap(piece.overflow);
  }
  contacts = std::move(joined);
}

}  // namespace

Result<std::vector<Contact>> parse_vcf(std::string_view bytes,
                                       std::optional<std::string_view> forced_encoding) {
  // A thread for each PIECE_BYTES, never more than the cores, and three pieces for each
  // thread, which the threads take as they come free, so that one that starts late or runs
  // slower takes fewer; on one core, or for a small file, everything runs on the calling
  // thread.
  const std::size_t threads =
      std::min(std::max<std::size_t>(bytes.size() / PIECE_BYTES, 1), usable_cores());
  return parse_vcf(bytes, forced_encoding, threads > 1 ? threads * PIECES_PER_THREAD : 1);
}

Result<std::vector<Contact>> parse_vcf(std::string_view bytes,
                                       std::optional<std::string_view> forced_encoding,
                                       std::size_t max_threads) {
  std::string storage;
  const std::size_t threads = std::max<std::size_t>(max_threads, 1);
  const Source src = open_source(bytes, forced_encoding, storage, threads);

  // Every physical line is measured before anything is parsed, so this error wins. The same
  // pass counts the cards, so the list is allocated once, and finds where to cut the text.
  std::size_t begin_lines = 0;
  std::vector<std::size_t> cuts;
  std::vector<std::size_t> begins;
  if (!scan_lines(src.bytes, src, threads, begin_lines, cuts, begins))
    return Error::vcf_line_too_long(MAX_VCF_LINE_CHARS);

  std::vector<Contact> contacts;
  if (cuts.empty()) {
    contacts.reserve(std::min(begin_lines, MAX_CONTACTS));
    const bool within = parse_cards(src, [&contacts](Contact&& c) {
      if (contacts.size() == MAX_CONTACTS) return false;
      contacts.push_back(std::move(c));
      return true;
    });
    if (!within) return Error::too_many_contacts(MAX_CONTACTS);
    return contacts;
  }

  // The pieces parse at once, the first on this thread, into one list allocated here, so
  // that no second list is needed to join them. The slots never exceed the limit, and the
  // pieces stop together once all of them have found more contacts than it allows.
  std::vector<Piece> pieces(cuts.size() + 1);
  std::size_t slots = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    pieces[i].src = src;
    const std::size_t from = i == 0 ? 0 : cuts[i - 1];
    const std::size_t to = i == cuts.size() ? src.bytes.size() : cuts[i];
    pieces[i].src.bytes = src.bytes.substr(from, to - from);
    if (i < cuts.size()) pieces[i].src.bytes = without_final_break(pieces[i].src.bytes);
    const std::size_t begins_from = i == 0 ? 0 : begins[i - 1];
    const std::size_t begins_to = i == cuts.size() ? begin_lines : begins[i];
    pieces[i].first_slot = slots;
    pieces[i].slots = std::min(begins_to - begins_from, MAX_CONTACTS - slots);
    slots += pieces[i].slots;
  }
  contacts.resize(slots);
  std::atomic<std::size_t> found{0};
  const auto parse_piece = [&contacts, &found](Piece& piece) {
    piece.within = parse_cards(piece.src, [&](Contact&& c) {
      if (found.fetch_add(1, std::memory_order_relaxed) >= MAX_CONTACTS) return false;
      if (piece.used < piece.slots)
        contacts[piece.first_slot + piece.used++] = std::move(c);
      else
        piece.overflow.push_back(std::move(c));
      return true;
    });
  };
  run_pieces(pieces.size(), [&](std::size_t i) { parse_piece(pieces[i]); });

  for (const Piece& piece : pieces)
    if (!piece.within) return Error::too_many_contacts(MAX_CONTACTS);
  gather(pieces, contacts);
  return contacts;
}

std::string decode_vcf_value(std::string_view raw, std::span<const VcfParameter> params,
                             std::size_t max_chars) {
  std::string buffer;
  return finish_value(value_text(raw, params, Source{}, buffer), max_chars);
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
  std::size_t estimate = 0;
  for (const auto& c : contacts)
    estimate += 120 + c.first_name.size() * 2 + c.last_name.size() * 2 + c.full_name.size() +
                c.phone.size() + c.email.size() + c.organization.size() + c.note.size() * 11 / 10;
  VcfWriter writer;
  writer.reserve(estimate);
  for (const auto& c : contacts) writer.add(c);
  return writer.take();
}

void VcfWriter::emit(std::string_view prefix, std::string_view value) {
  line_.assign(prefix);
  append_escaped(line_, value);
  append_folded(out_, line_);
}

void VcfWriter::phone_line(const std::string& phone, const std::string& extension) {
  if (phone.empty()) return;
  if (extension.empty()) {
    emit("TEL;TYPE=CELL:", phone);
    return;
  }
  line_.assign("TEL;TYPE=WORK,VOICE:");
  append_escaped(line_, phone);
  line_.append(" ext. ");
  append_escaped(line_, extension);
  append_folded(out_, line_);
}

void VcfWriter::add(const Contact& c) {
  if (c.is_empty()) return;
  out_.append("BEGIN:VCARD\r\nVERSION:3.0\r\n");
  if (!c.first_name.empty() || !c.last_name.empty() || !c.middle_name.empty()) {
    line_.assign("N:");
    append_escaped(line_, c.last_name);
    line_.push_back(';');
    append_escaped(line_, c.first_name);
    line_.push_back(';');
    append_escaped(line_, c.middle_name);
    line_.append(";;");
    append_folded(out_, line_);
    // The display name is the full name when there is one; only the joined name is made.
    if (!c.full_name.empty()) {
      emit("FN:", c.full_name);
    } else {
      emit("FN:", c.display_name());
    }
  } else if (!c.full_name.empty() && c.full_name != c.organization && c.full_name != c.phone &&
             c.full_name != c.email) {
    // The full name stands in the given-name slot.
    line_.assign("N:;");
    append_escaped(line_, c.full_name);
    line_.append(";;;");
    append_folded(out_, line_);
    emit("FN:", c.full_name);
  } else {
    // A company's card, or one without any name: FN is the full name that stands for the
    // organisation, the phone or the e-mail address, else the first of these.
    out_.append("N:;;;;\r\n");
    emit("FN:", !c.full_name.empty()      ? c.full_name
                : !c.organization.empty() ? c.organization
                : !c.phone.empty()        ? c.phone
                                          : c.email);
  }
  // The pairs of phones() and the addresses of emails(), without copying them.
  phone_line(c.phone, c.extension);
  for (const auto& extra : c.extra_phones) phone_line(extra.phone, extra.extension);
  if (!c.email.empty()) emit("EMAIL;TYPE=INTERNET:", c.email);
  for (const auto& extra : c.extra_emails)
    if (!extra.empty()) emit("EMAIL;TYPE=INTERNET:", extra);
  if (!c.organization.empty()) emit("ORG:", c.organization);
  if (!c.title.empty()) emit("TITLE:", c.title);
  // The whole line is the street component, so nothing of it is lost or reordered.
  for (const auto& address : c.addresses) {
    if (address.empty()) continue;
    line_.assign("ADR:;;");
    append_escaped(line_, address);
    line_.append(";;;;");
    append_folded(out_, line_);
  }
  if (!c.birthday.empty()) emit("BDAY:", c.birthday);
  for (const auto& website : c.websites)
    if (!website.empty()) emit("URL:", website);
  if (!c.note.empty()) emit("NOTE:", c.note);
  out_.append("END:VCARD\r\n\r\n");
}

}  // namespace lumaro
