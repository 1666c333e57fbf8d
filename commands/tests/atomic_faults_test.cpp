// write_atomic under the faults a save meets on a real machine: a full disk, a directory that
// goes away while the file is written, and a process killed in the middle. The destination
// must always hold either its former or its new content, whole.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/frame.hpp"

namespace lumaro::commands {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Names in `dir` that write_atomic's temporary files take.
std::vector<std::string> temp_files(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().native();
    if (name.rfind(".tmp", 0) == 0) found.push_back(name);
  }
  return found;
}

// Contents that differ at every position and in length, so a mix or a cut shows.
std::string content(char seed, std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>(seed + (i * 131 + i / 4099) % 61);
  return out;
}

fs::path fresh_dir(const std::string& name) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("lumaro-atomic-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(write_atomic_faults,
     a_full_disk_fails_with_io_and_leaves_the_destination_and_no_temporary_file) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const struct {
    const char* name;
    const char* options;
    std::size_t bytes;
    std::string message_prefix;
  } rows[] = {
      {"no room for the new content", "size=1m", 4 << 20, "cannot write temporary file "},
      {"no inode for the temporary file", "size=8m,nr_inodes=2", 1000,
       "cannot create temporary file "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path dir = fresh_dir("full");
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, r.options) != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const fs::path target = dir / "contacts.vcf";
    const std::string former = content('a', 300 << 10);
    write_file(target, former);

    const auto result = write_atomic(target.native(), content('b', r.bytes));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "io");
    const std::string& message = result.error().message;
    EXPECT_EQ(message.rfind(r.message_prefix + (dir / ".tmp").native(), 0), 0u) << message;
    EXPECT_TRUE(message.ends_with(": No space left on device")) << message;
    EXPECT_EQ(read_file(target), former);
    EXPECT_EQ(temp_files(dir), std::vector<std::string>{});
    ::umount2(dir.c_str(), MNT_DETACH);
    fs::remove_all(dir);
  }
}

// Waits until a temporary file appears in `dir`, then moves the directory away and puts a
// file or an empty directory in its place, while write_atomic is still writing.
class DirectorySwap {
 public:
  DirectorySwap(const fs::path& dir, const fs::path& moved, bool replace_with_file)
      : inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    inotify_add_watch(inotify_, dir.c_str(), IN_CREATE);
    thread_ = std::thread([this, dir, moved, replace_with_file] {
      alignas(inotify_event) char buffer[4096];
      while (!stop_) {
        pollfd ready{inotify_, POLLIN, 0};
        if (poll(&ready, 1, 20) <= 0) continue;
        const ssize_t n = read(inotify_, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          if (event->len > 0 && std::string_view(event->name).starts_with(".tmp")) {
            fs::rename(dir, moved);
            if (replace_with_file) {
              write_file(dir, "not a directory");
            } else {
              fs::create_directory(dir);
            }
            swapped_ = true;
            return;
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    });
  }
  ~DirectorySwap() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(inotify_);
  }
  // Call once the write returned: whether the swap happened during it.
  bool swapped() {
    stop_ = true;
    thread_.join();
    return swapped_;
  }

 private:
  int inotify_;
  std::atomic<bool> stop_ = false;
  bool swapped_ = false;
  std::thread thread_;
};

TEST(write_atomic_faults, a_directory_that_goes_away_during_the_write_keeps_its_file_whole) {
  // Large enough that writing it takes far longer than the swap, which starts as soon as the
  // temporary file exists.
  const std::string former = content('a', 1 << 20);
  const std::string next = content('b', 96 << 20);
  const struct {
    const char* name;
    bool replace_with_file;
  } rows[] = {{"replaced by a file", true}, {"replaced by an empty directory", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path root = fresh_dir("swap");
    const fs::path dir = root / "out", moved = root / "moved";
    fs::create_directory(dir);
    write_file(dir / "contacts.vcf", former);

    DirectorySwap swap(dir, moved, r.replace_with_file);
    const auto result = write_atomic((dir / "contacts.vcf").native(), next);
    ASSERT_TRUE(swap.swapped()) << "the write ended before the directory could be swapped";

    // The file in the moved directory is the one the user had: never half of the new one.
    EXPECT_EQ(read_file(moved / "contacts.vcf"), former);
    EXPECT_EQ(temp_files(moved), std::vector<std::string>{});
    if (result.has_value()) {
      // Only possible where the path still leads to a directory: the new file is there.
      ASSERT_FALSE(r.replace_with_file);
      EXPECT_EQ(read_file(dir / "contacts.vcf"), next);
    } else {
      EXPECT_EQ(result.error().code, "io");
      EXPECT_EQ(result.error().message.rfind("cannot rename " + (dir / ".tmp").native(), 0), 0u)
          << result.error().message;
      if (!r.replace_with_file) {
        EXPECT_EQ(temp_files(dir), std::vector<std::string>{});
      }
    }
    fs::remove_all(root);
  }
}

TEST(write_atomic_faults, a_process_killed_at_any_point_of_its_writes_leaves_one_whole_content) {
  const fs::path dir = fresh_dir("kill");
  const fs::path target = dir / "contacts.xlsx";
  const std::string a = content('a', 3 << 20);
  const std::string b = content('b', 5 << 20);
  ASSERT_TRUE(write_atomic(target.native(), a).has_value());

  // How long one write takes here, so that the kills spread over whole writes.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(write_atomic(target.native(), b).has_value());
  const auto one_write = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);

  std::mt19937 random(20261222);
  std::uniform_int_distribution<long> delay(0, 4 * std::max<long>(one_write.count(), 1000));
  constexpr int ROUNDS = 40;
  int killed = 0, stray_temps = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < 200; ++i) {
        if (!write_atomic(target.native(), i % 2 == 0 ? a : b).has_value()) _exit(1);
      }
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
      ++killed;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "a write failed in the child";
    }

    const std::string now = read_file(target);
    EXPECT_TRUE(now == a || now == b)
        << "the destination holds " << now.size() << " bytes of neither content";
    // A killed process cannot clean up after itself; its temporary file is all it leaves.
    for (const auto& name : temp_files(dir)) {
      ++stray_temps;
      fs::remove(dir / name);
    }
  }
  EXPECT_GT(killed, ROUNDS / 2) << "too few kills landed during the writes";
  EXPECT_LE(stray_temps, killed);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lumaro::commands
