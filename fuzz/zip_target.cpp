// Our own ZIP directory reader against libzip: on every input it reads, libzip reads the
// same members, by the same names, in the same chunks, with the same failures. An input it
// leaves to libzip has nothing to compare.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "engine/tests/zip_compare.hpp"
#include "engine/workbook/zip_reader.hpp"
#include "fuzz/properties.hpp"

namespace {

// Past this much of a member both readers have shown they agree; a bomb would only slow
// the run down.
constexpr std::uint64_t MAX_COMPARED_BYTES = std::uint64_t{4} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumaro::workbook;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto ours = ZipArchive::open(bytes);
  if (!ours || ours->read_by_library()) return 0;
  const auto library = ZipArchive::open_with_library(bytes);
  lumaro::fuzz::require(library.has_value(), "libzip opens what our directory reader opens",
                        library ? std::string_view{} : library.error().message());
  const auto our_read = fixture::read_everything(ours, MAX_COMPARED_BYTES);
  const auto library_read = fixture::read_everything(library, MAX_COMPARED_BYTES);
  if (!(our_read == library_read)) {
    std::ostringstream both;
    both << "ours: " << our_read << "\nlibzip: " << library_read << "\n";
    std::fputs(both.str().c_str(), stderr);
    lumaro::fuzz::violated("our directory reader reads as libzip does");
  }
  return 0;
}
