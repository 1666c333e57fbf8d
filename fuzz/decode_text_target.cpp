// decode_text_bytes: every input becomes well-formed UTF-8, by the byte-order mark, as
// valid UTF-8 unchanged, or one character per byte as windows-1251.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/csv_input.hpp"
#include "fuzz/properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumaro;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string out = decode_text_bytes(bytes);
  const auto chars = fuzz::utf8_scalars(out);
  fuzz::require(chars.has_value(), "decoded text is well-formed UTF-8", out);

  const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  const bool utf8_bom = !utf16 && bytes.starts_with("\xEF\xBB\xBF");
  if (utf16) {
    // Every code unit (and an odd last byte) gives at most one character.
    fuzz::require(chars->size() <= (size - 2 + 1) / 2, "UTF-16 gives at most a character per unit");
  } else if (utf8_bom) {
    fuzz::require(out.size() <= 3 * (size - 3), "UTF-8 after a mark grows at most threefold");
    if (fuzz::utf8_scalars(bytes.substr(3))) fuzz::require(out == bytes.substr(3), "the mark is dropped");
  } else if (fuzz::utf8_scalars(bytes)) {
    fuzz::require(out == bytes, "valid UTF-8 stays unchanged");
  } else {
    fuzz::require(chars->size() == size, "windows-1251 gives one character per byte");
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] < 0x80) fuzz::require((*chars)[i] == data[i], "ASCII stays ASCII in windows-1251");
    }
  }
  return 0;
}
