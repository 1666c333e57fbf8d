// rows: the plain grid of text cells that the table readers produce and the mapping reads.
#pragma once
#include <string>
#include <vector>

namespace lumaro {
/// One table row; rows of one table may differ in length, a missing cell reads as empty.
using Row = std::vector<std::string>;
}  // namespace lumaro
