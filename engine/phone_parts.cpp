#include "engine/phone_parts.hpp"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>

namespace lumaro {
namespace {

// Written for ICU, with the meaning each piece must have here:
// - "[\p{White_Space}]" for white space, so that VT and U+0085 count on every ICU version;
// - "\z" for the end of the whole text, since ICU's "$" also matches before a final line end;
// - "[=:]" rather than "[:=]", which ICU could read as the start of a "[:property:]" set;
// - "[^\n]" for any character but a line feed (ICU's "." also stops at CR, U+2028 and others);
// - "\d" is any Unicode decimal digit, "[0-9]" only the ASCII ones.
constexpr const char* EXPONENT = R"((?i)\d[.,]?\d*e[+-]?\d+)";
constexpr const char* EXTENSION =
    R"((?i)(?:;ext=|(?:доб(?:авочный)?|ext(?:ension)?|durchwahl|anexo|x)\.?[\p{White_Space}]*[=:]?)"
    R"([\p{White_Space}]*|#[\p{White_Space}]*)([0-9]+)[\p{White_Space}]*(?:;[^\n]*)?\z)";

std::unique_ptr<icu::RegexPattern> compile(const char* source) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error{};
  std::unique_ptr<icu::RegexPattern> pattern(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, parse_error, status));
  if (U_FAILURE(status)) return nullptr;
  return pattern;
}

// Built once per process on first use (thread-safe static initialisation) and only read
// afterwards; every search makes its own matcher.
const icu::RegexPattern* exponent_pattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = compile(EXPONENT);
  return pattern.get();
}

const icu::RegexPattern* extension_pattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = compile(EXTENSION);
  return pattern.get();
}

// A matcher over the UTF-8 text itself, so that match positions are byte offsets.
struct Search {
  UText text = UTEXT_INITIALIZER;
  std::unique_ptr<icu::RegexMatcher> matcher;
  UErrorCode status = U_ZERO_ERROR;

  Search(const icu::RegexPattern* pattern, std::string_view input) {
    if (pattern == nullptr) {
      status = U_INTERNAL_PROGRAM_ERROR;
      return;
    }
    utext_openUTF8(&text, input.data(), static_cast<int64_t>(input.size()), &status);
    if (U_FAILURE(status)) return;
    matcher.reset(pattern->matcher(status));
    if (U_FAILURE(status)) return;
    matcher->reset(&text);
  }
  ~Search() {
    matcher.reset();
    utext_close(&text);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // The leftmost match that starts at byte `from` or later.
  bool find_from(std::size_t from) {
    if (U_FAILURE(status) || !matcher) return false;
    const bool found = matcher->find(static_cast<int64_t>(from), status);
    return found && U_SUCCESS(status);
  }
};

bool is_ascii_digit(unsigned char b) { return b >= '0' && b <= '9'; }

bool equals_ascii_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Where an extension match can start at the earliest, or npos when none is possible; it only
// spares the pattern the texts it cannot match and the positions where no match starts.
// Under ICU's case folding an ASCII letter of a marker matches only itself in either case
// (and "s" also U+017F), so ASCII text needs an "x" (";ext=", "ext", "anexo", "x"), a "#" or
// "durchwahl"; non-ASCII text is left to the pattern ("доб" and folding variants). A match
// starts with ";", "#", a marker's first letter or a non-ASCII character.
std::size_t extension_search_start(std::string_view text) {
  bool possible = false;
  std::size_t first = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const bool marker_initial = b >= 0x80 || b == ';' || b == '#' || b == 'a' || b == 'A' ||
                                b == 'd' || b == 'D' || b == 'e' || b == 'E' || b == 'x' ||
                                b == 'X';
    if (marker_initial && first == std::string_view::npos) first = i;
    if (b >= 0x80 || b == '#' || b == 'x' || b == 'X') {
      possible = true;
      break;
    }
    if ((b == 'd' || b == 'D') && equals_ascii_ignoring_case(text.substr(i, 9), "durchwahl")) {
      possible = true;
      break;
    }
  }
  return possible ? first : std::string_view::npos;
}

// A match needs an "e" or "E" (it folds to nothing else) right after a digit, "." or ","
// and right before a digit, "+" or "-"; a digit other than ASCII is a non-ASCII byte.
bool exponent_possible(std::string_view text) {
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != 'e' && text[i] != 'E') continue;
    const auto before = static_cast<unsigned char>(text[i - 1]);
    const auto after = static_cast<unsigned char>(text[i + 1]);
    const bool before_ok =
        is_ascii_digit(before) || before == '.' || before == ',' || before >= 0x80;
    const bool after_ok = is_ascii_digit(after) || after == '+' || after == '-' || after >= 0x80;
    if (before_ok && after_ok) return true;
  }
  return false;
}

bool is_ascii_text(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The ASCII members of White_Space: TAB, LF, VT, FF, CR and the space.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t skip_spaces(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_ascii_space(text[pos])) ++pos;
  return pos;
}

// Where the digits of an extension can start when a marker starts at `at`, or npos. In ASCII
// text a marker's letters match only themselves in either case, and none of the optional
// pieces after a marker can be a digit, so taking each of them whole never loses a match.
std::size_t after_marker(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  const auto starts_with = [&](std::string_view marker) {
    return equals_ascii_ignoring_case(rest.substr(0, marker.size()), marker);
  };
  std::size_t length = 0;
  switch (rest.front()) {
    case ';':
      return starts_with(";ext=") ? at + 5 : std::string_view::npos;
    case '#':
      return skip_spaces(text, at + 1);
    case 'e':
    case 'E':
      length = starts_with("extension") ? 9 : starts_with("ext") ? 3 : 0;
      break;
    case 'd':
    case 'D':
      length = starts_with("durchwahl") ? 9 : 0;
      break;
    case 'a':
    case 'A':
      length = starts_with("anexo") ? 5 : 0;
      break;
    case 'x':
    case 'X':
      length = 1;
      break;
    default:
      break;
  }
  if (length == 0) return std::string_view::npos;
  std::size_t pos = at + length;
  if (pos < text.size() && text[pos] == '.') ++pos;
  pos = skip_spaces(text, pos);
  if (pos < text.size() && (text[pos] == '=' || text[pos] == ':')) ++pos;
  return skip_spaces(text, pos);
}

// The extension pattern on ASCII text, without the regular-expression engine: the leftmost
// start from which a marker, its digits and the allowed tail reach the end of the text.
std::optional<ExtensionMatch> find_ascii_extension(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::size_t digits_start = after_marker(text, at);
    if (digits_start == std::string_view::npos) continue;
    std::size_t pos = digits_start;
    while (pos < text.size() && is_ascii_digit(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos == digits_start) continue;
    const std::size_t digits_end = pos;
    pos = skip_spaces(text, pos);
    if (pos < text.size()) {
      if (text[pos] != ';' || text.find('\n', pos) != std::string_view::npos) continue;
    }
    return ExtensionMatch{at, std::string(text.substr(digits_start, digits_end - digits_start))};
  }
  return std::nullopt;
}

// The exponent pattern on ASCII text: an "e" with a digit, or "." or "," after a digit,
// before it, and a digit, or a sign before a digit, after it.
bool has_ascii_exponent(std::string_view text) {
  const auto digit_at = [&](std::size_t i) {
    return i < text.size() && is_ascii_digit(static_cast<unsigned char>(text[i]));
  };
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != 'e' && text[i] != 'E') continue;
    const char before = text[i - 1];
    const bool lead =
        digit_at(i - 1) || ((before == '.' || before == ',') && i >= 2 && digit_at(i - 2));
    const char after = text[i + 1];
    const bool tail = digit_at(i + 1) || ((after == '+' || after == '-') && digit_at(i + 2));
    if (lead && tail) return true;
  }
  return false;
}

}  // namespace

std::optional<ExtensionMatch> find_extension(std::string_view text) {
  // Most phones are ASCII; the pattern is compiled only for the others.
  if (is_ascii_text(text)) return find_ascii_extension(text);
  const std::size_t from_byte = extension_search_start(text);
  if (from_byte == std::string_view::npos) return std::nullopt;
  Search search(extension_pattern(), text);
  if (!search.find_from(from_byte)) return std::nullopt;
  const auto start = search.matcher->start64(search.status);
  const auto digits_start = search.matcher->start64(1, search.status);
  const auto digits_end = search.matcher->end64(1, search.status);
  if (U_FAILURE(search.status) || start < 0 || digits_start < 0 || digits_end < digits_start) {
    return std::nullopt;
  }
  const auto from = static_cast<std::size_t>(digits_start);
  const auto to = static_cast<std::size_t>(digits_end);
  return ExtensionMatch{static_cast<std::size_t>(start), std::string(text.substr(from, to - from))};
}

bool has_exponent(std::string_view text) {
  if (!exponent_possible(text)) return false;
  if (is_ascii_text(text)) return has_ascii_exponent(text);
  Search search(exponent_pattern(), text);
  return search.find_from(0);
}

}  // namespace lumaro
