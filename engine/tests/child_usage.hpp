// A piece of work run in a forked child, with the CPU time and memory the child spent on it,
// for tests that bound what a hostile file may cost.
#pragma once
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace lumaro::testing {

/// The ceilings a hostile workbook must stay under, checked generously from rusage. Under
/// AddressSanitizer the same work runs several times slower and freed memory waits in its
/// quarantine, so that build gets wider ones; the ordinary build holds the real ceilings.
#if defined(__SANITIZE_ADDRESS__)
#define LUMARO_CHILD_USAGE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMARO_CHILD_USAGE_SANITIZED 1
#endif
#endif
#ifdef LUMARO_CHILD_USAGE_SANITIZED
constexpr double HOSTILE_CPU_SECONDS = 8;
constexpr long HOSTILE_MEMORY_KB = 768 * 1024;
#else
constexpr double HOSTILE_CPU_SECONDS = 2;
constexpr long HOSTILE_MEMORY_KB = 256 * 1024;
#endif

struct ChildUsage {
  std::string outcome;  // what the work returned, or how the child ended
  double cpu_seconds = 0;
  long memory_kb = 0;  // growth of the peak resident set over the parent's at the fork
};

inline long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

inline ChildUsage run_in_child(const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {"pipe failed"};
  const long base_kb = resident_kb();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string outcome = work();
    std::size_t done = 0;
    while (done < outcome.size()) {
      const ssize_t n = write(fds[1], outcome.data() + done, outcome.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  ChildUsage usage;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    usage.outcome.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  rusage spent{};
  wait4(pid, &status, 0, &spent);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    usage.outcome = "child ended with status " + std::to_string(status);
  }
  usage.cpu_seconds = static_cast<double>(spent.ru_utime.tv_sec + spent.ru_stime.tv_sec) +
                      static_cast<double>(spent.ru_utime.tv_usec + spent.ru_stime.tv_usec) / 1e6;
  usage.memory_kb = spent.ru_maxrss - base_kb;
  return usage;
}

/// Checks the ceilings, and prints what the child spent for whoever reads the log.
inline void expect_within_hostile_bounds(const ChildUsage& usage) {
  EXPECT_LT(usage.cpu_seconds, HOSTILE_CPU_SECONDS);
  EXPECT_LT(usage.memory_kb, HOSTILE_MEMORY_KB);
  std::printf("[ bounds   ] %.2f s CPU, %ld KB more\n", usage.cpu_seconds,
              std::max(usage.memory_kb, 0L));
}

}  // namespace lumaro::testing
