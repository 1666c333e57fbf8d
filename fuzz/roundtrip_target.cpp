// Round trips of generated contacts: written as vCard and read back, and that vCard file
// converted to CSV and to XLSX and back; the input drives the generator's choices.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tests/contact_generator.hpp"
#include "engine/vcf.hpp"
#include "fuzz/properties.hpp"

namespace {

// Contacts are compared by position, so the same contacts in another order count as a difference.
// The sizes are checked first because the loop uses want's indexes on got.
void require_same(const std::vector<lumaro::Contact>& want, const std::vector<lumaro::Contact>& got,
                  std::string_view trip) {
  lumaro::fuzz::require(want.size() == got.size(), std::string(trip) + ": as many contacts");
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (const auto difference = lumaro::testing::first_difference(want[i], got[i]))
      lumaro::fuzz::violated(std::string(trip) + ": the same contacts", *difference);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumaro;
  // An empty input has no data[0], and size - 1 would wrap around to a huge length.
  if (size == 0) return 0;
  testing::Choices choices(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  // The first byte sets the count, 1 to 16: 0 gives 1, 15 gives 16 and 16 gives 1 again. The bytes
  // after it feed the choices.
  const std::vector<Contact> contacts = testing::generate_contacts(choices, 1 + data[0] % 16);
  const std::string vcf = write_vcf(contacts);
  const auto read = parse_vcf(vcf);
  fuzz::require(read.has_value(), "a written vCard file reads");
  std::vector<Contact> want;
  for (const Contact& c : contacts) want.push_back(testing::as_read_back(c));
  require_same(want, *read, "vCard written and read");
  for (const bool csv : {true, false}) {
    // Both formats start from the same vCard text, so what comes back is measured against the
    // contacts parsed from it, not the generated ones.
    const auto back = testing::through_table(vcf, csv);
    // The message argument is evaluated even on success, hence the test before error() is called.
    fuzz::require(back.has_value(), "the table converts back", back ? "" : back.error().message());
    std::vector<Contact> through;
    for (const Contact& c : *read) through.push_back(testing::as_through_table(c));
    require_same(through, *back, csv ? "through CSV" : "through XLSX");
  }
  return 0;
}
