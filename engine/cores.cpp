#include "engine/cores.hpp"

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace lumaro {

std::size_t usable_cores() {
  static const std::size_t count = [] {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      const int n = CPU_COUNT(&set);
      if (n > 0) return static_cast<std::size_t>(n);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? std::size_t{n} : std::size_t{1};
  }();
  return count;
}

}  // namespace lumaro
