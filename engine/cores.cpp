#include "engine/cores.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

std::size_t piece_count(std::size_t items, std::size_t per_piece, std::size_t threads) {
  return std::clamp<std::size_t>(items / per_piece, 1, std::max<std::size_t>(threads, 1));
}

void run_pieces(std::size_t pieces, const std::function<void(std::size_t)>& work) {
  std::mutex failure_lock;
  std::exception_ptr failure;
  const auto run = [&](std::size_t piece) {
    try {
      work(piece);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    std::size_t piece = 1;
    for (; piece < pieces; ++piece) {
      try {
        helpers.emplace_back(run, piece);
      } catch (const std::system_error&) {
        break;  // no thread to be had: the rest runs here
      }
    }
    if (pieces > 0) run(0);
    for (; piece < pieces; ++piece) run(piece);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lumaro
