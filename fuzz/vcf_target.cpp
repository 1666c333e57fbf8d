// parse_vcf on the bytes, as the inspect and convert commands read a vCard file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/vcf.hpp"
#include "fuzz/properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumaro;
  const auto contacts = parse_vcf(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!contacts) {
    const Error& e = contacts.error();
    fuzz::require(fuzz::is_limit(e, ErrorKind::VcfLineTooLong, MAX_VCF_LINE_CHARS) ||
                      fuzz::is_limit(e, ErrorKind::TooManyContacts, MAX_CONTACTS),
                  "the vCard reader fails only at its two limits", e.message());
    return 0;
  }
  fuzz::require(contacts->size() <= MAX_CONTACTS, "at most 10000 contacts");
  for (const Contact& c : *contacts) fuzz::check_contact(c);
  return 0;
}
