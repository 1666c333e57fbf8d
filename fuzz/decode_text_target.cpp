// decode_text: every input becomes well-formed UTF-8, by the byte-order mark, as valid UTF-8
// unchanged, or in the detected encoding, which is always one of the candidates.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/text/detect.hpp"
#include "engine/text/encoding.hpp"
#include "fuzz/properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumaro;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const text::DecodedText decoded = text::decode_text(bytes);
  const std::string& out = decoded.text;
  const auto chars = fuzz::utf8_scalars(out);
  fuzz::require(chars.has_value(), "decoded text is well-formed UTF-8", out);
  fuzz::require(decoded.encoding == text::detect_encoding(bytes),
                "the reply names the detected encoding");

  // Done whatever encoding was detected; the one-thread result is the reference for the runs on 2
  // and 7 threads.
  const std::string whole = text::decode_windows_1251(bytes, 1);
  for (const std::size_t threads : {2, 7}) {
    fuzz::require(text::decode_windows_1251(bytes, threads) == whole,
                  "windows-1251 decodes alike in pieces on any thread count");
  }

  const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  const bool utf8_bom = !utf16 && bytes.starts_with("\xEF\xBB\xBF");
  // The mark ensures size is at least 2, so the subtraction cannot wrap. With 7 bytes, 5 follow
  // the mark and the limit is 3; a surrogate pair lowers the count, hence no equality.
  if (utf16) {
    // Every code unit (and an odd last byte) gives at most one character.
    fuzz::require(chars->size() <= (size - 2 + 1) / 2, "UTF-16 gives at most a character per unit");
  } else if (utf8_bom) {
    // An invalid byte may become U+FFFD, which takes three bytes: a mark and one stray 0xFF make
    // size 4 and a limit of 3.
    fuzz::require(out.size() <= 3 * (size - 3), "UTF-8 after a mark grows at most threefold");
    if (fuzz::utf8_scalars(bytes.substr(3)))
      fuzz::require(out == bytes.substr(3), "the mark is dropped");
  } else if (decoded.encoding == "UTF-8") {
    fuzz::require(fuzz::utf8_scalars(bytes) && out == bytes,
                  "only valid UTF-8 is read as UTF-8, unchanged");
  } else if (fuzz::utf8_scalars(bytes) && !decoded.encoding.starts_with("UTF-16")) {
    // Valid UTF-8 under a code page's name ends here. The bytes A, NUL, B, NUL are valid UTF-8
    // too, but may be read as UTF-16LE.
    fuzz::violated("valid UTF-8 is read as UTF-8 unless its NULs show UTF-16", decoded.encoding);
  } else {
    // Names are compared exactly. An encoding added to the detector has to be listed here, and a
    // multi-byte one also excluded from single_byte below, or it would fail the character count.
    static constexpr std::string_view CANDIDATES[] = {
        "UTF-16LE",   "UTF-16BE",  "windows-1251", "KOI8-R", "windows-1252", "windows-1250",
        "ISO-8859-2", "Shift_JIS", "GBK",          "Big5",   "EUC-KR"};
    bool known = false;
    for (const std::string_view name : CANDIDATES) known = known || decoded.encoding == name;
    fuzz::require(known, "the detected encoding is a candidate", decoded.encoding);
    fuzz::require(out == text::decode_bytes(bytes, decoded.encoding),
                  "decoded in the named encoding");
    const bool single_byte = !decoded.encoding.starts_with("UTF-16") &&
                             decoded.encoding != "Shift_JIS" && decoded.encoding != "GBK" &&
                             decoded.encoding != "Big5" && decoded.encoding != "EUC-KR";
    // A byte the code page leaves undefined has to give a character too, or the count falls short
    // of size.
    if (single_byte)
      fuzz::require(chars->size() == size, "a code page gives one character per byte");
  }
  return 0;
}
