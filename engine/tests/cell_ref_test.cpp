/*
 * Checks that zero-based indexes become spreadsheet references such as "A1".
 */
#include "engine/cell_ref.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace lumaro {
namespace {

// Letters have no zero digit, so 701 is "ZZ" and 702 starts "AAA". The largest column index guards
// against overflow: adding one to it first would wrap to 0.
TEST(cell_ref, zero_based_row_and_column_give_a1_text) {
  const struct {
    std::uint64_t row, col;
    const char* want;
  } rows[] = {{0, 0, "A1"},
              {0, 25, "Z1"},
              {0, 26, "AA1"},
              {1, 51, "AZ2"},
              {0, 52, "BA1"},
              {0, 701, "ZZ1"},
              {0, 702, "AAA1"},
              {9, 16383, "XFD10"},
              {1048575, 255, "IV1048576"},
              {0, UINT64_MAX, "GKGWBYLWRXTLPP1"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(cell_ref(r.row, r.col), r.want);
  }
}

TEST(cell_ref, column_letters_append_to_what_is_there) {
  std::string out = "r=\"";
  // Existing text must survive; index 27 adds "AB".
  append_column_letters(out, 27);
  EXPECT_EQ(out, "r=\"AB");
  EXPECT_EQ(column_letters(16383), "XFD");
}

}  // namespace
}  // namespace lumaro
