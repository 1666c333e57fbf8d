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

  bool find() { return U_SUCCESS(status) && matcher && matcher->find(status) && U_SUCCESS(status); }
};

bool has_byte_among(std::string_view text, std::string_view bytes, bool or_non_ascii) {
  for (const char c : text) {
    if (or_non_ascii && static_cast<unsigned char>(c) >= 0x80) return true;
    if (bytes.find(c) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::optional<ExtensionMatch> find_extension(std::string_view text) {
  // Every match starts with ";", "#" or a marker letter; under ICU's case folding the ASCII
  // ones are only these, and the non-ASCII ones (Cyrillic, and their old variants) go to the
  // pattern. So a text without any of them cannot match.
  if (!has_byte_among(text, ";#aAdDeExX", true)) return std::nullopt;
  Search search(extension_pattern(), text);
  if (!search.find()) return std::nullopt;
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
  // The exponent marker folds only to "e" and "E".
  if (!has_byte_among(text, "eE", false)) return false;
  Search search(exponent_pattern(), text);
  return search.find();
}

}  // namespace lumaro
