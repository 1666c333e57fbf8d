/*
 * Checks how engine errors become command errors, how an input file is read whole, and how an
 * output file is written to a temporary file and then renamed into place. The file tests work on
 * real files in a TempDir. After a failed write they look at the error, at the former content and
 * at the directory listing, where a leftover temporary file would show. Some tests change the
 * current directory, the umask, a resource limit or a signal handler; these belong to the whole
 * process, so each is put back and such tests must not share a process with others running at the
 * same time.
 */
#include "commands/frame.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/tests/temp_dir.hpp"

namespace fs = std::filesystem;
using lumaro::Error;
using lumaro::commands::CmdError;
using lumaro::commands::read_command_input;
using lumaro::commands::write_atomic;
using lumaro::testing::slurp;
using lumaro::testing::spit;
using lumaro::testing::TempDir;

namespace {

// Sorted because directory_iterator gives no fixed order. It does return dot files, so a forgotten
// ".tmp" file makes the comparison fail.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The mask drops the file type bits and keeps the permission, set-id and sticky bits. If stat
// fails, the failure is recorded and the zeroed struct gives 0.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// umask installs the new mask and returns the former one, which the destructor puts back even when
// an ASSERT leaves the test early.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }

 private:
  mode_t old_;
};

}  // namespace

TEST(error_codes, each_engine_kind_gives_its_code_and_its_own_text) {
  // Several kinds share a code: a missing sheet and too many columns both give invalid_input, and
  // an encrypted workbook gives excel_read. Format and part come between the prefix and the text,
  // as in "Excel read error: XLSX: xl/workbook.xml: part is missing".
  const struct {
    Error error;
    const char* code;
    const char* message;
  } rows[] = {
      {Error::io("disk gone"), "io", "I/O error: disk gone"},
      {Error::csv("bad quote"), "csv", "CSV error: bad quote"},
      {Error::excel_read("Cannot detect file format"), "excel_read",
       "Excel read error: Cannot detect file format"},
      {Error::excel_read("part is missing").in_format("XLSX").in_part("xl/workbook.xml"),
       "excel_read", "Excel read error: XLSX: xl/workbook.xml: part is missing"},
      {Error::encrypted_workbook("XLS"), "excel_read",
       "Excel read error: XLS: the workbook is encrypted"},
      {Error::excel_write("full"), "excel_write", "Excel write error: full"},
      {Error::too_many_rows(5000), "too_many_rows", "too many rows (maximum 5000)"},
      {Error::too_many_contacts(10000), "too_many_contacts", "too many contacts (maximum 10000)"},
      {Error::vcf_line_too_long(10000), "vcf_line_too_long",
       "VCF line too long (maximum 10000 characters)"},
      {Error::unsupported_format("txt"), "unsupported_format", "unsupported format: txt"},
      {Error::empty_result(), "empty_result", "conversion produced an empty result"},
      {Error::no_such_sheet(), "invalid_input", "invalid input: sheet does not exist"},
      {Error::too_many_columns(256), "invalid_input",
       "invalid input: too many columns (maximum 256)"},
      {Error::invalid_input("save path must end with .vcf"), "invalid_input",
       "invalid input: save path must end with .vcf"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(CmdError::from(r.error), (CmdError{r.code, r.message}));
  }
}

TEST(error_codes, own_checks_are_invalid_input_with_the_message_unprefixed) {
  // The same code reached through CmdError::from carries the prefix "invalid input: "; built
  // directly, the message stays as given.
  EXPECT_EQ(CmdError::invalid_input("template path must end with .xlsx"),
            (CmdError{"invalid_input", "template path must end with .xlsx"}));
}

TEST(read_command_input, reads_every_byte_and_names_the_final_component) {
  TempDir dir;
  // The explicit length 11 is needed because the text holds a NUL, where a plain literal would
  // end. The space after \xfe also ends the hex escape, which would otherwise swallow the "e" of
  // "end".
  const std::string bytes("a\0b\r\n\xff\xfe end", 11);
  spit(dir / "Contacts.CSV", bytes);
  auto input = read_command_input(dir / "Contacts.CSV");
  ASSERT_TRUE(input) << input.error().message;
  EXPECT_EQ(input->bytes.view(), bytes);
  EXPECT_EQ(input->file_name, "Contacts.CSV");
}

// Every byte in order, whether the file is read in one, in parts at once (a large file), or
// without knowing its size beforehand (a pipe).
TEST(read_command_input, large_files_and_pipes_are_read_whole) {
  TempDir dir;
  std::string large;  // more than one part
  // Stops at the first size of at least 9 * 1048576 + 7 = 9437191 bytes. The product wraps at 32
  // bits and gives varied digits, so parts that are swapped, repeated or lost change the content;
  // the added byte runs through all 256 values, NUL and newline included.
  for (std::uint32_t i = 0; large.size() < (9u << 20) + 7; ++i) {
    large += std::to_string(i * 2654435761u);
    large += static_cast<char>(i);
  }
  spit(dir / "large.vcf", large);
  const std::string fifo = dir / "in.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // More than the 65536 bytes a Linux pipe holds by default, so the content cannot arrive in a
  // single read.
  const std::string piped = large.substr(0, 200000);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread.
  // The jthread joins by itself at the end of the test.
  std::jthread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    out << piped;
  });
  using Case = std::pair<std::string, const std::string*>;
  // The pipe first: the writer waits until it is opened.
  for (const auto& [path, want] : {Case{fifo, &piped}, Case{dir / "large.vcf", &large}}) {
    SCOPED_TRACE(path);
    auto input = read_command_input(path);
    ASSERT_TRUE(input) << input.error().message;
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not megabytes of content.
    EXPECT_TRUE(input->bytes.view() == *want) << input->bytes.size() << " bytes read";
  }
}

TEST(read_command_input, file_name_with_invalid_utf8_gets_replacement_characters) {
  TempDir dir;
  // A lone byte E9 followed by a dot is not valid UTF-8. The file is still opened by its real
  // bytes; only the reported name gets U+FFFD, written EF BF BD.
  spit(dir / "caf\xe9.csv", "x");
  auto input = read_command_input(dir / "caf\xe9.csv");
  ASSERT_TRUE(input) << input.error().message;
  EXPECT_EQ(input->file_name, "caf\xef\xbf\xbd.csv");
}

TEST(read_command_input, a_directory_or_a_missing_file_is_io) {
  TempDir dir;
  spit(dir / "Contacts.CSV", "Name\nJane\n");
  const struct {
    const char* name;
    std::string path;
    const char* message;
  } rows[] = {
      {"directory", dir.path().string(), "Is a directory"},
      {"missing", dir / "nothing.csv", "No such file or directory"},
      {"empty path", "", "No such file or directory"},
      // Would otherwise open "Contacts.CSV" under another name.
      {"NUL inside", dir / std::string("Contacts.CSV\0.txt", 16), "path contains a NUL character"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto input = read_command_input(r.path);
    ASSERT_FALSE(input);
    // The message is the bare reason, without the path.
    EXPECT_EQ(input.error(), (CmdError{"io", r.message}));
  }
}

TEST(write_atomic, bare_file_name_writes_into_the_current_directory) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  auto written = write_atomic("out.vcf", "BEGIN:VCARD\r\n");
  // Restored before the first ASSERT, which would otherwise return with the process still inside a
  // directory about to be removed.
  fs::current_path(before);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(slurp(dir / "out.vcf"), "BEGIN:VCARD\r\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.vcf"});
}

TEST(write_atomic, replacing_a_file_keeps_its_permissions_and_drops_all_old_bytes) {
  TempDir dir;
  // Three modes that differ from one another, so no single default for new files could pass every
  // row.
  const struct { unsigned mode; } rows[] = {{0640}, {0755}, {0604}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    const std::string target = dir / "list.csv";
    // Far longer than the new content: writing 5 bytes over 10000 without truncating would leave
    // 9995 old ones behind.
    spit(target, std::string(10000, 'x'));
    ASSERT_EQ(::chmod(target.c_str(), r.mode), 0);
    auto written = write_atomic(target, "short");
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(slurp(target), "short");
    EXPECT_EQ(mode_of(target), r.mode);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"list.csv"});
  }
}

TEST(write_atomic, a_new_file_gets_the_permissions_of_the_umask_not_the_private_temporary) {
  const struct {
    mode_t mask;
    unsigned want;
  } rows[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    // A new directory for each row, because an existing new.xlsx would pass on its own
    // permissions. It is created before the mask changes and removed after the mask is restored.
    TempDir dir;
    UmaskScope scope(r.mask);
    auto written = write_atomic(dir / "new.xlsx", "PK");
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(mode_of(dir / "new.xlsx"), r.want);
  }
}

TEST(write_atomic, a_path_with_a_nul_character_is_io_and_writes_nothing) {
  TempDir dir;
  // Cut at the NUL, this path would name out.vcf; the empty listing below shows that no such file
  // was made.
  auto written = write_atomic(dir / std::string("out.vcf\0.txt", 12), "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), (CmdError{"io", "path contains a NUL character"}));
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(write_atomic, an_empty_content_makes_an_empty_file) {
  TempDir dir;
  spit(dir / "out.csv", "old");
  ASSERT_TRUE(write_atomic(dir / "out.csv", ""));
  EXPECT_EQ(slurp(dir / "out.csv"), "");
}

TEST(write_atomic, an_unwritable_destination_is_io_and_leaves_nothing_behind) {
  TempDir dir;
  spit(dir / "plain", "a file where a directory should be");
  fs::create_directory(dir / "taken");
  spit(dir / "taken/inner", "keeps the directory non-empty");
  // The first two rows fail when the temporary file is created, the third only at the rename, when
  // that file already exists and has to be deleted. Its message also shows that the temporary file
  // sits beside the destination, not inside it; a rename is atomic only within one file system.
  const struct {
    const char* name;
    std::string path;
    std::string message_start;  // the rest is the system's text
    std::string system_text;
  } rows[] = {
      {"parent is a file", dir / "plain/out.vcf",
       "cannot create temporary file " + (dir / "plain/.tmp"), ": Not a directory"},
      {"parent is missing", dir / "missing/out.vcf",
       "cannot create temporary file " + (dir / "missing/.tmp"), ": No such file or directory"},
      {"destination is a directory", dir / "taken", "cannot rename " + (dir / ".tmp"),
       " to " + (dir / "taken") + ": Is a directory"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto written = write_atomic(r.path, "new bytes");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, "io");
    const std::string& message = written.error().message;
    // The message is checked in three pieces, since the random part cannot be predicted: the fixed
    // start, six characters, then the system's text.
    EXPECT_EQ(message.substr(0, r.message_start.size()), r.message_start);
    // Six random letters or digits follow ".tmp".
    const std::string tail = message.substr(r.message_start.size());
    // Stops here on a shorter tail, because substr(6) would throw.
    ASSERT_GE(tail.size(), 6u);
    for (char c : tail.substr(0, 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    EXPECT_EQ(tail.substr(6), r.system_text);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"plain", "taken"}));
    EXPECT_EQ(names_in(dir / "taken"), std::vector<std::string>{"inner"});
    EXPECT_EQ(slurp(dir / "plain"), "a file where a directory should be");
  }
}

namespace {

// Root ignores permission bits, so as root the write runs in a child that has become an
// unprivileged user.
CmdError write_as_subject_to_permissions(const std::string& path, std::string_view bytes) {
  // An ordinary user is already subject to the permission bits, so no child is needed. A default
  // CmdError stands for success.
  if (::geteuid() != 0) {
    auto written = write_atomic(path, bytes);
    return written ? CmdError{} : written.error();
  }
  int fds[2];
  if (::pipe(fds) != 0) return CmdError{"test", "pipe failed"};
  pid_t child = ::fork();
  // The child has to end in _exit: returning would run the remaining tests a second time and let
  // its copy of TempDir delete the directory.
  if (child == 0) {
    ::close(fds[0]);
    // The report has no newline unless the write was attempted, which is how the parent tells a
    // broken setup from a result.
    std::string report = "setuid failed";
    // The group goes first, because after setuid the process may no longer change it.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      auto written = write_atomic(path, bytes);
      // A lone newline means success; otherwise the code and the message are separated by the
      // first newline.
      report = written ? "\n" : written.error().code + "\n" + written.error().message;
    }
    ssize_t ignored = ::write(fds[1], report.data(), report.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  // With the parent's own write end closed, read returns 0 once the child has exited. The pipe is
  // drained before waitpid, so a child with a long report cannot block on a full pipe.
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  auto newline = report.find('\n');
  // The code "test" differs from the "io" the caller expects, so a setup failure cannot pass for a
  // refused write.
  if (newline == std::string::npos) return CmdError{"test", report};
  return CmdError{report.substr(0, newline), report.substr(newline + 1)};
}

}  // namespace

TEST(write_atomic, a_read_only_directory_is_io_and_leaves_nothing_behind) {
  TempDir dir;
  fs::create_directory(dir / "locked");
  spit(dir / "locked/out.vcf", "former");
  // Lets the unprivileged user pass through the outer directory; otherwise the failure could come
  // from there and not from "locked".
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  // The file itself is writable by everyone, so a fallback that overwrote it in place would
  // succeed and be caught by the content check below.
  ASSERT_EQ(::chmod((dir / "locked/out.vcf").c_str(), 0666), 0);
  const CmdError error = write_as_subject_to_permissions(dir / "locked/out.vcf", "new");
  EXPECT_EQ(error.code, "io");
  const std::string start = "cannot create temporary file " + (dir / "locked/.tmp");
  EXPECT_EQ(error.message.substr(0, start.size()), start);
  // Skips the six random characters after ".tmp".
  EXPECT_EQ(error.message.substr(start.size() + 6), ": Permission denied");
  EXPECT_EQ(slurp(dir / "locked/out.vcf"), "former");
  EXPECT_EQ(names_in(dir / "locked"), std::vector<std::string>{"out.vcf"});
}

TEST(write_atomic, a_failed_write_deletes_the_temporary_file_and_keeps_the_former_content) {
  TempDir dir;
  spit(dir / "out.vcf", "former");
  // A file-size limit makes write() fail part way, as a full disk would.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding the limit raises SIGXFSZ, which by default kills the process; ignored, it lets
  // write() fail with "File too large".
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, since an unprivileged process could not raise a lowered hard
  // limit again.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Of the 100000 bytes only the first 4096 fit, so the failure comes when the temporary file
  // already has content.
  auto written = write_atomic(dir / "out.vcf", std::string(100000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  // Checked only after the limit and the handler are back, because a failed ASSERT returns at once
  // and would leave both changed for later tests.
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, "io");
  const std::string start = "cannot write temporary file " + (dir / ".tmp");
  EXPECT_EQ(written.error().message.substr(0, start.size()), start);
  EXPECT_NE(written.error().message.find(": File too large"), std::string::npos);
  EXPECT_EQ(slurp(dir / "out.vcf"), "former");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.vcf"});
}
