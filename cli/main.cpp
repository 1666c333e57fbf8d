#include <exception>
#include <iostream>
#include <string>
#include <vector>
#include "cli/cli.hpp"

#ifdef __linux__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

// One conversion touches 10 to 30 MB of heap within a few tens of milliseconds, and taking
// that from the kernel 4 KB at a time costs about a third of the run in page faults. So the
// heap is reserved in one piece (big buffers included, which would otherwise be mapped one
// by one) and marked for transparent huge pages, which the kernel uses where it offers them
// on request; where it does not, this changes nothing. Only the address space is reserved:
// memory still becomes resident as it is touched.
void reserve_heap() {
  constexpr int RESERVE = 64 << 20;
  constexpr std::uintptr_t HUGE_PAGE = 2 << 20;
  // Each setting is a hint: a C library that refuses one still works, only less well.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, RESERVE);
  mallopt(M_TRIM_THRESHOLD, 2 * RESERVE);
  // Larger than what static initialisation left of the heap's first piece, so the heap grows
  // here, by the reserve.
  constexpr std::size_t PROBE = 1 << 20;
  void* probe = std::malloc(PROBE);
  if (probe == nullptr) return;
  // The heap's next chunk begins right after the probe, and its header is already written
  // there, in 4 KB pages: the huge pages begin after it.
  const auto after = reinterpret_cast<std::uintptr_t>(probe) + PROBE + 64;
  const auto begin = (after + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(HUGE_PAGE - 1);
  if (end <= begin) {
    std::free(probe);
    return;
  }
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  // The probe grows in place up to the first huge page and is kept: never touched, so never
  // resident. What the conversion allocates next then comes from huge pages, instead of the
  // first few hundred kilobytes being taken 4 KB at a time.
  const std::size_t kept = begin - reinterpret_cast<std::uintptr_t>(probe) - 64;
  if (std::realloc(probe, kept) == nullptr) std::free(probe);
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef __linux__
  reserve_heap();
#endif
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return lumaro::cli::run(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "lumaro-cli: unexpected failure: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "lumaro-cli: unexpected failure\n";
  }
  return lumaro::cli::EXIT_COMMAND_FAILED;
}
