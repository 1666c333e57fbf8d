// cores: how many threads one conversion may run at once, and work split across them.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lumaro {
/// The processors this process may run on (its affinity mask), at least 1. Work that splits
/// runs on at most this many threads; at 1 it runs on the calling thread alone.
std::size_t usable_cores();

/// Runs `work(0)` to `work(pieces - 1)`: the first piece on the calling thread, the others on
/// threads kept waiting for such calls, at most one fewer than usable_cores() (the calling
/// thread takes some once it is free), or on threads of their own while another call has
/// those, or on the calling thread after the first where no thread can be had. Returns when every
/// piece has finished; the first exception a piece throws is thrown again here, after the others
/// have finished.
void run_pieces(std::size_t pieces, const std::function<void(std::size_t)>& work);

/// The pieces `items` of work split into for at most `threads` threads, each of at least
/// `per_piece` items; never fewer than one.
std::size_t piece_count(std::size_t items, std::size_t per_piece, std::size_t threads);

/// Where piece `k` of `items` cut into `pieces` near-even parts begins; piece k ends where
/// piece k + 1 begins, the last at `items`.
inline std::size_t piece_start(std::size_t items, std::size_t pieces, std::size_t k) {
  return items * k / pieces;
}

/// The texts that pieces wrote, in order, as one: the first one's memory is reused and each
/// other is released as soon as it is copied.
std::string join_pieces(std::vector<std::string>& texts);

/// Destroys what it is given on a thread of its own where there is a second core, so that
/// the caller goes on meanwhile (at once on one core); waits for that thread when it goes.
class BackgroundRelease {
 public:
  template <class T>
  void release(T&& value) {
    auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    if (usable_cores() > 1) {
      thread_ = std::jthread();  // an earlier release is finished first
      try {
        thread_ = std::jthread([held = std::move(held)]() mutable { held.reset(); });
        return;
      } catch (const std::system_error&) {
        // no thread to be had: released here
      }
    }
    held.reset();
  }

 private:
  std::jthread thread_;
};
}  // namespace lumaro
