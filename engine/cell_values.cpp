#include "engine/cell_values.hpp"

#include <algorithm>
#include <array>

#include "engine/model.hpp"
#include "engine/phone_parts.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

// Google writes several values of one field into one cell this way.
constexpr std::string_view VALUE_SEPARATOR = ":::";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A phone on its own: at least six ASCII digits, only "+-(). " and white space beside them,
// no exponent; an extension marker with its digits may end it.
bool is_lone_phone(std::string_view part) {
  std::string_view number = part;
  if (auto found = find_extension(part)) number = part.substr(0, found->start);
  if (has_exponent(number)) return false;
  std::size_t digits = 0;
  for (std::size_t pos = 0; pos < number.size();) {
    const auto byte = static_cast<unsigned char>(number[pos]);
    if (byte >= 0x80) {
      if (!text::is_white_space(text::next_scalar(number, pos))) return false;
      continue;
    }
    ++pos;
    if (is_ascii_digit(static_cast<char>(byte))) {
      ++digits;
    } else if (std::string_view("+-(). ").find(static_cast<char>(byte)) == std::string_view::npos &&
               !text::is_white_space(byte)) {
      return false;
    }
  }
  return digits >= 6;
}

bool is_lone_email(std::string_view part) {
  if (part.size() >= 7 && text::ascii_lower(part.substr(0, 7)) == "mailto:") part.remove_prefix(7);
  return validate_email(part).has_value();
}

// A part that is nothing but an extension marker and its digits, such as "доб. 5".
bool is_extension_alone(std::string_view part) {
  const auto found = find_extension(part);
  return found && found->start == 0;
}

// The next separator of the second level at or after `from`: a line feed, ",", ";" or
// " / "; its position and length, or npos.
std::pair<std::size_t, std::size_t> next_separator(std::string_view text, std::size_t from) {
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '\n' || c == ',' || c == ';') return {pos, 1};
    if (c == ' ' && text.substr(pos, 3) == " / ") return {pos, 3};
  }
  return {std::string_view::npos, 0};
}

enum class Kind { Phone, Email };

// Splits one piece between ":::" at the second-level separators when every part is a value
// of its own; otherwise the piece is one value. Parts are appended to `out`.
void split_piece(std::string_view piece, Kind kind, std::vector<std::string_view>& out) {
  struct Part {
    std::size_t begin, end;  // into piece, trimmed
  };
  std::vector<Part> parts;
  std::size_t from = 0;
  for (;;) {
    const auto [at, length] = next_separator(piece, from);
    const std::size_t end = at == std::string_view::npos ? piece.size() : at;
    const std::string_view raw = piece.substr(from, end - from);
    const std::string_view trimmed = text::trim(raw);
    if (!trimmed.empty()) {
      const std::size_t begin = static_cast<std::size_t>(trimmed.data() - piece.data());
      const Part part{begin, begin + trimmed.size()};
      // An extension alone belongs to the phone before it.
      if (kind == Kind::Phone && !parts.empty() && is_extension_alone(trimmed)) {
        parts.back().end = part.end;
      } else {
        parts.push_back(part);
      }
    }
    if (at == std::string_view::npos) break;
    from = at + length;
  }
  const auto view = [&](const Part& p) { return piece.substr(p.begin, p.end - p.begin); };
  const bool all_values =
      parts.size() > 1 && std::all_of(parts.begin(), parts.end(), [&](const Part& p) {
        return kind == Kind::Phone ? is_lone_phone(view(p)) : is_lone_email(view(p));
      });
  if (!all_values) {
    out.push_back(piece);
    return;
  }
  for (const Part& p : parts) out.push_back(view(p));
}

// The bytes of the separators that tell them apart: ":" of ":::", a line feed, ",", ";" and
// the "/" of " / ".
constexpr auto SEPARATOR_BYTES = [] {
  std::array<bool, 256> bytes{};
  for (const unsigned char b : {':', '\n', ',', ';', '/'}) bytes[b] = true;
  return bytes;
}();

bool may_hold_separator(std::string_view text) {
  for (const char c : text)
    if (SEPARATOR_BYTES[static_cast<unsigned char>(c)]) return true;
  return false;
}

void split_values(std::string_view cell, Kind kind, std::vector<std::string_view>& out) {
  out.clear();
  const std::string_view whole = text::trim(cell);
  if (whole.empty()) return;
  // The usual cell holds one value and no separator at all: it comes back as it is.
  if (!may_hold_separator(whole) || (whole.find(VALUE_SEPARATOR) == std::string_view::npos &&
                                     next_separator(whole, 0).first == std::string_view::npos)) {
    out.push_back(whole);
    return;
  }
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = whole.find(VALUE_SEPARATOR, from);
    const std::string_view piece = text::trim(
        whole.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (!piece.empty()) split_piece(piece, kind, out);
    if (at == std::string_view::npos || out.size() >= MAX_CELL_VALUES) break;
    from = at + VALUE_SEPARATOR.size();
  }
  if (out.size() > MAX_CELL_VALUES) out.resize(MAX_CELL_VALUES);
}

}  // namespace

std::vector<std::string_view> split_phones(std::string_view cell) {
  std::vector<std::string_view> out;
  split_values(cell, Kind::Phone, out);
  return out;
}

std::vector<std::string_view> split_emails(std::string_view cell) {
  std::vector<std::string_view> out;
  split_values(cell, Kind::Email, out);
  return out;
}

void split_phones(std::string_view cell, std::vector<std::string_view>& out) {
  split_values(cell, Kind::Phone, out);
}

void split_emails(std::string_view cell, std::vector<std::string_view>& out) {
  split_values(cell, Kind::Email, out);
}

}  // namespace lumaro
