#include "engine/text/detect.hpp"

#include <algorithm>
#include <cstddef>

#include "engine/text/encoding.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro::text {
namespace {

// Detection reads no further than this: enough for any contact file's evidence.
constexpr std::size_t DETECT_PREFIX = 64 * 1024;

// UTF-16 without a mark: contact text, with its digits and separators, has a NUL in one byte
// of many code units and in the other byte of almost none; other text has next to no NULs.
std::optional<bool> utf16_by_nul_pattern(std::string_view prefix) {
  const std::size_t units = prefix.size() / 2;
  if (units < 2) return std::nullopt;
  std::size_t even = 0, odd = 0;
  for (std::size_t i = 0; i + 1 < prefix.size(); i += 2) {
    even += prefix[i] == '\0';
    odd += prefix[i + 1] == '\0';
  }
  const std::size_t most = std::max(even, odd), least = std::min(even, odd);
  if (most * 5 < units || least * 20 > most) return std::nullopt;
  return odd > even;  // NULs in the odd bytes: the high byte comes second, little-endian
}

}  // namespace

std::string_view detect_encoding(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return "UTF-8";
  if (bytes.starts_with("\xFF\xFE")) return "UTF-16LE";
  if (bytes.starts_with("\xFE\xFF")) return "UTF-16BE";
  // UTF-16 of Latin or Cyrillic text is often valid UTF-8 too: its NULs decide first.
  const std::string_view prefix = bytes.substr(0, DETECT_PREFIX);
  if (const auto little = utf16_by_nul_pattern(prefix)) return *little ? "UTF-16LE" : "UTF-16BE";
  if (is_valid_utf8(bytes)) return "UTF-8";
  return "windows-1251";
}

DecodedText decode_text(std::string_view bytes, std::optional<std::string_view> forced) {
  if (bytes.starts_with("\xFF\xFE")) return {decode_utf16(bytes.substr(2), true), "UTF-16LE"};
  if (bytes.starts_with("\xFE\xFF")) return {decode_utf16(bytes.substr(2), false), "UTF-16BE"};
  if (bytes.starts_with("\xEF\xBB\xBF")) return {decode_utf8_lossy(bytes.substr(3)), "UTF-8"};
  const std::string_view name = forced ? *forced : detect_encoding(bytes);
  if (name == "UTF-8" && !forced) return {std::string(bytes), "UTF-8"};
  if (name == "windows-1251") return {decode_windows_1251(bytes), "windows-1251"};
  return {decode_bytes(bytes, name), std::string(name)};
}

std::string decode_text_bytes(std::string_view bytes) { return decode_text(bytes).text; }

}  // namespace lumaro::text
