#include "engine/cores.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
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

namespace {

// Threads kept for run_pieces from its first call to the end of the process, parked between
// calls: starting a thread costs tens of microseconds, many times what waking a parked one
// costs, and one conversion splits its work several times. One call at a time uses them; a
// call made meanwhile (from another thread, or from a piece) starts threads of its own.
class Workers {
 public:
  // Never destroyed: its threads stay parked until the process ends.
  static Workers& shared() {
    static Workers* const workers = new Workers;
    return *workers;
  }

  // Runs piece 0 here and the others on the workers (here too once this thread is free):
  // false, with nothing run, while another call has the workers (a call from one of its
  // pieces included).
  bool run(std::size_t pieces, const std::function<void(std::size_t)>& work) {
    std::unique_lock lock(mutex_);
    if (busy_) return false;
    busy_ = true;
    // No more threads than cores: the pieces beyond them go to whichever thread is free.
    const std::size_t wanted = std::min(pieces, usable_cores()) - 1;
    for (; threads_ < wanted; ++threads_) {
      if (!start_one()) break;  // fewer threads: the pieces left over run here
    }
    job_ = &work;
    pieces_ = pieces;
    next_.store(1, std::memory_order_relaxed);
    ++round_;
    lock.unlock();
    wake_.notify_all();
    work(0);
    take_pieces(work, pieces);
    lock.lock();
    finished_.wait(lock, [&] { return running_ == 0; });
    job_ = nullptr;
    busy_ = false;
    return true;
  }

 private:
  Workers() = default;

  // A worker for the next round; false where no thread can be had (the system refuses one,
  // or there is no memory for it), so that the workers are never left taken.
  bool start_one() {
    try {
      std::thread(&Workers::serve, this, round_).detach();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  void take_pieces(const std::function<void(std::size_t)>& work, std::size_t pieces) {
    for (std::size_t piece; (piece = next_.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
      work(piece);
    }
  }

  // A worker: each round it takes pieces until none is left. `seen` is the round before the
  // one it was started for, so that it joins that one.
  void serve(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return round_ != seen; });
      seen = round_;
      if (job_ == nullptr) continue;  // woken after its round had ended
      const auto* work = job_;
      const std::size_t pieces = pieces_;
      ++running_;
      lock.unlock();
      take_pieces(*work, pieces);
      lock.lock();
      if (--running_ == 0) finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::size_t threads_ = 0;
  bool busy_ = false;
  std::uint64_t round_ = 0;
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t pieces_ = 0;
  std::atomic<std::size_t> next_{0};
  std::size_t running_ = 0;  // workers inside the round's pieces
};

}  // namespace

void run_pieces(std::size_t pieces, const std::function<void(std::size_t)>& work) {
  if (pieces == 1) return work(0);  // no thread, and its exception is thrown as it is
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
  if (pieces > 1 && Workers::shared().run(pieces, run)) {
    if (failure) std::rethrow_exception(failure);
    return;
  }
  {
    // Threads of this call's own, no more than the cores, each taking the pieces after the
    // first as it comes free; where no thread can be had, the rest runs here.
    std::atomic<std::size_t> next{1};
    const auto take = [&] {
      for (std::size_t piece; (piece = next.fetch_add(1, std::memory_order_relaxed)) < pieces;)
        run(piece);
    };
    std::vector<std::jthread> helpers;
    const std::size_t wanted = pieces > 0 ? std::min(pieces, usable_cores()) - 1 : 0;
    for (std::size_t k = 0; k < wanted; ++k) {
      try {
        helpers.emplace_back(take);
      } catch (const std::system_error&) {
        break;
      }
    }
    if (pieces > 0) run(0);
    take();
  }
  if (failure) std::rethrow_exception(failure);
}

std::string join_pieces(std::vector<std::string>& texts) {
  if (texts.empty()) return {};
  std::size_t total = 0;
  for (const std::string& text : texts) total += text.size();
  std::string joined = std::move(texts[0]);
  joined.reserve(total);
  for (std::size_t k = 1; k < texts.size(); ++k) {
    joined += texts[k];
    std::string().swap(texts[k]);
  }
  return joined;
}

}  // namespace lumaro
