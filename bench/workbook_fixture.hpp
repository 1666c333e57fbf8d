// The benchmarks' workbook fixtures, read from engine/tests/data/workbooks.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace lumaro::bench {

/// The bytes of a committed workbook fixture; a missing one ends the benchmark.
inline std::string workbook_fixture(const std::string& name) {
  const auto path = std::filesystem::path(__FILE__).parent_path().parent_path() /
                    "engine/tests/data/workbooks" / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace lumaro::bench
