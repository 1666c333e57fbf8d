// The writers' golden files (engine/tests/data/writers/): output compared byte for byte.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace lumaro::testing {

/// The golden file `name`; a missing one fails the test and gives an empty text.
inline std::string golden(const std::string& name) {
  std::ifstream in(std::string(LUMARO_TEST_DATA) + "/writers/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing golden file " << name;
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace lumaro::testing
