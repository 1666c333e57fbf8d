// phone_parts: the two patterns that find an extension in a raw phone and reject numbers
// in scientific notation.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumaro {

struct ExtensionMatch {
  /// Byte offset in the searched text where the marker starts; the number is the text before.
  std::size_t start = 0;
  /// The ASCII digits after the marker.
  std::string digits;
  friend bool operator==(const ExtensionMatch&, const ExtensionMatch&) = default;
};

/// The leftmost extension marker ("доб.", "ext", "Durchwahl:", "anexo", "x", "#", ";ext=")
/// with its digits, when only white space and an optional ";..." tail follow them up to the
/// very end of `text` (a final line feed is not skipped: trim first).
std::optional<ExtensionMatch> find_extension(std::string_view text);

/// True when `text` holds a number in scientific notation anywhere ("7.9E+10", "12e5"),
/// with any Unicode decimal digits.
bool has_exponent(std::string_view text);

}  // namespace lumaro
