/*
 * Checks how a file named on the command line reaches the page. start_file picks a path out of the
 * arguments, decoding file addresses and making relative names absolute. drop_when_loaded then
 * holds the path back and delivers it as a drop event once the page has loaded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "desktop/shell/shell.hpp"
#include "desktop/shell/tests/fake_shell.hpp"

namespace lumaro::shell {
namespace {

TEST(start_file, takes_the_first_argument_that_is_no_option_as_a_path) {
  // An argument that cannot be used gives no path at all: a foreign host, another scheme, a broken
  // or NUL escape, or bytes that are not UTF-8. The other rows show that options are skipped until
  // "--", after which a leading dash is part of the name.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> want;
  } rows[] = {
      {"a path", {"/home/ann/contacts.csv"}, "/home/ann/contacts.csv"},
      {"the first of two", {"/tmp/a.vcf", "/tmp/b.vcf"}, "/tmp/a.vcf"},
      {"options before it", {"-v", "--sync", "/tmp/a.xlsx"}, "/tmp/a.xlsx"},
      {"after -- a dash is a name", {"--", "-list.csv"}, "/tmp/-list.csv"},
      {"a file address", {"file:///home/ann/my%20list.xls"}, "/home/ann/my list.xls"},
      {"a file address naming localhost", {"file://localhost/tmp/a.csv"}, "/tmp/a.csv"},
      {"Cyrillic escaped as UTF-8", {"file:///tmp/%D0%BA%D0%BE%D0%BD%D1%82.vcf"}, "/tmp/конт.vcf"},
      {"nothing given", {}, std::nullopt},
      {"options only", {"--help", "-x"}, std::nullopt},
      {"an empty argument", {""}, std::nullopt},
      {"another host's file", {"file://server/share/a.csv"}, std::nullopt},
      {"a web address", {"https://example.org/a.csv"}, std::nullopt},
      {"a broken escape", {"file:///tmp/a%2"}, std::nullopt},
      {"an escape that is not hex", {"file:///tmp/a%zz.csv"}, std::nullopt},
      {"an escaped NUL", {"file:///tmp/a%00.csv"}, std::nullopt},
      {"an address without a path", {"file://"}, std::nullopt},
      {"a name that is not UTF-8", {"/tmp/\xff.csv"}, std::nullopt},
  };
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  ASSERT_FALSE(ec);
  // The row with "-list.csv" is relative and expects a result under /tmp, so the working directory
  // has to be fixed first.
  std::filesystem::current_path("/tmp");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(start_file(r.args), r.want);
  }
  // The working directory belongs to the whole process, so it is put back for later tests. The
  // loop uses EXPECT, which carries on after a failed row, so this line is still reached.
  std::filesystem::current_path(here);
}

TEST(start_file, a_relative_path_is_made_absolute_from_the_working_directory) {
  const std::vector<std::string> args = {"cards/ann.vcf"};
  // No such file is created, so the path is built without asking whether it exists.
  EXPECT_EQ(start_file(args), (std::filesystem::current_path() / "cards/ann.vcf").string());
}

TEST(drop_when_loaded, the_page_gets_the_file_as_a_drop_once_it_has_loaded) {
  testing::FakeShell shell;
  shell.drop_when_loaded("/tmp/a \"b\".csv");
  // Before the page has loaded there is no listener for the event, so the script must wait.
  EXPECT_TRUE(shell.scripts.empty());
  shell.page_loaded();
  ASSERT_EQ(shell.scripts.size(), 1u);
  // The drop event, held back until the page's own scripts have run.
  EXPECT_EQ(shell.scripts[0],
            "(() => { const drop = () => { "
            "window.dispatchEvent(new CustomEvent(\"lumaro-drop\", "
            "{detail: {\"type\":\"drop\",\"paths\":[\"/tmp/a \\\"b\\\".csv\"]}}));"
            " }; if (document.readyState === \"complete\") drop(); "
            "else window.addEventListener(\"load\", drop, {once: true}); })();");
  // A reload of the page starts afresh; the file is not handed over twice.
  shell.page_loaded();
  // The count stays at one because the first load used up the waiting file.
  EXPECT_EQ(shell.scripts.size(), 1u);
}

TEST(drop_when_loaded, without_a_file_a_loaded_page_gets_nothing) {
  testing::FakeShell shell;
  shell.page_loaded();
  EXPECT_TRUE(shell.scripts.empty());
}

}  // namespace
}  // namespace lumaro::shell
