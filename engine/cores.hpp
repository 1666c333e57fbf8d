// cores: how many threads one conversion may run at once.
#pragma once
#include <cstddef>

namespace lumaro {
/// The processors this process may run on (its affinity mask), at least 1. Work that splits
/// runs on at most this many threads; at 1 it runs on the calling thread alone.
std::size_t usable_cores();
}  // namespace lumaro
