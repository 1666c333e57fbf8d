// decode_vcf_value: the input is "<cap byte><parameters>:<value>", the parameters split at ";"
// into NAME=value pairs as a property line's head is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/vcf.hpp"
#include "fuzz/properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumaro;
  if (size == 0) return 0;
  // Small caps cut inside multi-byte characters; 255 and 5000 are the caps the reader uses.
  const std::size_t caps[] = {0, 1, 2, 3, 7, 255, 5000};
  const std::size_t max_chars = caps[data[0] % std::size(caps)];
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<VcfParameter> params;
  std::string_view value = input;
  if (const auto colon = input.find(':'); colon != std::string_view::npos) {
    std::string_view head = input.substr(0, colon);
    value = input.substr(colon + 1);
    while (!head.empty()) {
      const auto semi = head.find(';');
      const std::string_view piece = head.substr(0, semi);
      if (const auto eq = piece.find('='); eq != std::string_view::npos) {
        std::string name(piece.substr(0, eq));
        for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        params.push_back({std::move(name), std::string(piece.substr(eq + 1))});
      }
      if (semi == std::string_view::npos) break;
      head.remove_prefix(semi + 1);
    }
  }

  const std::string out = decode_vcf_value(value, params, max_chars);
  // The reader hands it text that decode_text_bytes made valid; raw bytes may stay raw.
  const bool valid_input = fuzz::utf8_scalars(value).has_value();
  if (valid_input) {
    fuzz::check_clean_text(out, max_chars, "a value within its cap");
    const auto chars = fuzz::utf8_scalars(out);
    for (const char32_t c : *chars) {
      const bool control = c < 0x20 || c == 0x7F;
      fuzz::require(!control || c == '\t' || c == '\n', "only TAB and LF remain of the controls",
                    out);
    }
  }
  // A cleaned value without escapes or an encoded-word reads back unchanged.
  // (Trimming comes before the cap, so a value cut at its cap may still end in white space.)
  const bool plain = out.find('\\') == std::string::npos && out.find("=?") == std::string::npos &&
                     !out.empty() && !fuzz::is_white(fuzz::utf8_scalars(out).value_or(U" ").back());
  if (valid_input && plain) {
    fuzz::require(decode_vcf_value(out, {}, max_chars) == out,
                  "decoding a clean value is idempotent", out);
  }
  return 0;
}
