// cores: how many threads one conversion may run at once, and work split across them.
#pragma once
#include <cstddef>
#include <functional>

namespace lumaro {
/// The processors this process may run on (its affinity mask), at least 1. Work that splits
/// runs on at most this many threads; at 1 it runs on the calling thread alone.
std::size_t usable_cores();

/// Runs `work(0)` to `work(pieces - 1)`: the first piece on the calling thread, each other on a
/// thread of its own, or on the calling thread after the first where no thread can be had.
/// Returns when every piece has finished; the first exception a piece throws is thrown again
/// here, after the others have finished.
void run_pieces(std::size_t pieces, const std::function<void(std::size_t)>& work);
}  // namespace lumaro
