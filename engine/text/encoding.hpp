// encoding: bytes in a named encoding to UTF-8, by the WHATWG Encoding Standard's labels.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumaro::text {

/// The standard's canonical name for a label ("latin1" gives "windows-1252"), ASCII case
/// ignored and surrounding ASCII white space trimmed; nothing when the label is unknown.
std::optional<std::string_view> resolve_encoding_label(std::string_view label);

/// Decodes `bytes` in the encoding of a canonical name as resolve_encoding_label gives it
/// (ASCII case ignored), without byte-order-mark handling; malformed sequences become U+FFFD.
/// Any other name decodes as UTF-8.
std::string decode_bytes(std::string_view bytes, std::string_view canonical_name);

/// UTF-8 bytes to valid UTF-8: each malformed sequence becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
/// UTF-16 (without its byte-order mark) to UTF-8; an unpaired surrogate or an odd last
/// byte becomes U+FFFD.
std::string decode_utf16(std::string_view bytes, bool little_endian);
/// windows-1251 to UTF-8; every byte maps to a character. Input of 256 KiB or more, in this
/// and in decode_bytes of any single-byte encoding, is decoded on several threads, one for
/// each 128 KiB and never more than usable_cores(); the text is the same as on one.
std::string decode_windows_1251(std::string_view bytes);
/// decode_windows_1251 cut into at most `threads` pieces, whatever the input's size, each
/// decoded on a thread of its own.
std::string decode_windows_1251(std::string_view bytes, std::size_t threads);

}  // namespace lumaro::text
