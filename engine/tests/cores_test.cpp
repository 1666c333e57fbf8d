#include "engine/cores.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace lumaro {
namespace {

TEST(run_pieces, every_piece_runs_once_and_the_first_on_the_calling_thread) {
  EXPECT_GE(usable_cores(), 1u);
  for (const std::size_t pieces : {0, 1, 2, 17}) {
    SCOPED_TRACE(pieces);
    std::vector<std::atomic<int>> runs(pieces);
    std::thread::id first_on;
    run_pieces(pieces, [&](std::size_t piece) {
      if (piece == 0) first_on = std::this_thread::get_id();
      runs[piece].fetch_add(1);
    });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    if (pieces > 0) {
      EXPECT_EQ(first_on, std::this_thread::get_id());
    }
  }
}

TEST(run_pieces, a_failing_piece_is_thrown_again_once_the_others_are_done) {
  std::atomic<int> finished{0};
  const auto work = [&](std::size_t piece) {
    if (piece == 3) throw std::runtime_error("piece 3");
    finished.fetch_add(1);
  };
  try {
    run_pieces(8, work);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "piece 3");
  }
  EXPECT_EQ(finished.load(), 7);
}

// The kept threads serve one call at a time: calls in quick turn with other piece counts,
// calls from several threads at once and calls from inside a piece each run every piece of
// their own once, and none waits for another.
TEST(run_pieces, calls_in_turn_at_once_and_from_inside_a_piece_each_run_their_pieces_once) {
  for (std::size_t round = 0; round < 200; ++round) {
    const std::size_t pieces = 1 + round % 9;
    std::vector<std::atomic<int>> runs(pieces);
    run_pieces(pieces, [&](std::size_t piece) { runs[piece].fetch_add(1); });
    for (const auto& count : runs) ASSERT_EQ(count.load(), 1) << "round " << round;
  }
  constexpr std::size_t CALLERS = 4, OUTER = 5, INNER = 3;
  std::vector<std::atomic<int>> runs(CALLERS * OUTER * INNER);
  {
    std::vector<std::jthread> callers;
    for (std::size_t c = 0; c < CALLERS; ++c) {
      callers.emplace_back([&, c] {
        run_pieces(OUTER, [&](std::size_t outer) {
          run_pieces(INNER, [&](std::size_t inner) {
            runs[(c * OUTER + outer) * INNER + inner].fetch_add(1);
          });
        });
      });
    }
  }
  for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
}

// On the kept threads, and on threads of the call's own while another call has those.
TEST(run_pieces, many_pieces_run_once_each_on_no_more_threads_than_there_are_cores) {
  const std::size_t pieces = 10 * usable_cores() + 3;
  const auto check = [pieces] {
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::vector<std::atomic<int>> runs(pieces);
    run_pieces(pieces, [&](std::size_t piece) {
      runs[piece].fetch_add(1);
      {
        const std::lock_guard<std::mutex> hold(lock);
        threads.insert(std::this_thread::get_id());
      }
      // Long enough for every thread there is to take a piece.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_LE(threads.size(), usable_cores());
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
  };
  check();
  run_pieces(2, [&](std::size_t piece) {
    if (piece == 0) check();
  });
}

// Counts its destruction; a moved-from one counts nothing.
struct Counted {
  explicit Counted(std::atomic<int>& n) : count(&n) {}
  Counted(Counted&& other) noexcept : count(std::exchange(other.count, nullptr)) {}
  Counted& operator=(Counted&&) = delete;
  ~Counted() {
    if (count != nullptr) count->fetch_add(1);
  }
  std::atomic<int>* count;
};

TEST(background_release, what_it_is_given_is_gone_once_it_goes_itself) {
  std::atomic<int> destroyed{0};
  {
    BackgroundRelease first;
    first.release(Counted(destroyed));
    first.release(Counted(destroyed));  // the earlier one is finished first
    EXPECT_GE(destroyed.load(), 1);
    BackgroundRelease moved(std::move(first));
    BackgroundRelease unused;
  }
  EXPECT_EQ(destroyed.load(), 2);
}

}  // namespace
}  // namespace lumaro
