// detect: the one way input bytes become text, with the guess of their encoding.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lumaro::text {

/// Canonical WHATWG name of the encoding of `bytes`: "UTF-8" (valid UTF-8, or after its mark),
/// "UTF-16LE"/"UTF-16BE" (byte-order mark, or the NUL pattern of UTF-16 without a mark), else one
/// of windows-1251, KOI8-R, windows-1252, windows-1250, ISO-8859-2, Shift_JIS, GBK, Big5, EUC-KR;
/// "windows-1251" when the evidence is weak. Looks at a bounded prefix only; never fails.
std::string_view detect_encoding(std::string_view bytes);

struct DecodedText {
  std::string text;      // valid UTF-8, the byte-order mark dropped
  std::string encoding;  // canonical name of the encoding that was used
};

/// Bytes to UTF-8 text: the byte-order marks first (UTF-8, UTF-16LE, UTF-16BE, dropped),
/// else `forced` (a canonical name, as resolve_encoding_label gives it) when given, else
/// detect_encoding. Never fails; malformed sequences become U+FFFD.
DecodedText decode_text(std::string_view bytes, std::optional<std::string_view> forced = {});

/// decode_text(bytes).text.
std::string decode_text_bytes(std::string_view bytes);

}  // namespace lumaro::text
