// parse_vcf on the bytes, as the inspect and convert commands read a vCard file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/vcf.hpp"
#include "fuzz/properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumaro;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto contacts = parse_vcf(bytes);
  // Cut into pieces at its BEGIN lines (an input with one card or none is not cut and starts
  // no thread), the file reads the same.
  const auto in_pieces = parse_vcf(bytes, std::nullopt, 3);
  fuzz::require(in_pieces.has_value() == contacts.has_value(), "the same outcome in pieces");
  if (!contacts) {
    const Error& e = contacts.error();
    fuzz::require(fuzz::is_limit(e, ErrorKind::VcfLineTooLong, MAX_VCF_LINE_CHARS) ||
                      fuzz::is_limit(e, ErrorKind::TooManyContacts, MAX_CONTACTS),
                  "the vCard reader fails only at its two limits", e.message());
    fuzz::require(in_pieces.error().kind() == e.kind(), "the same error in pieces");
    return 0;
  }
  fuzz::require(*in_pieces == *contacts, "the same contacts in pieces");
  fuzz::require(contacts->size() <= MAX_CONTACTS, "at most 10000 contacts");
  for (const Contact& c : *contacts) fuzz::check_contact(c);
  return 0;
}
