/*
 * Checks the platform-independent part of the shell: which addresses count as the application's
 * own, how drag events become script text, how file extensions become match patterns, and which
 * titles, dialogs and addresses are let through to the platform. The free functions are tested on
 * their return values. The Shell methods run on a FakeShell, where each refusal must come with an
 * error and leave the recorded lists unchanged.
 */
#include "desktop/shell/shell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "desktop/shell/tests/fake_shell.hpp"

namespace lumaro::shell {
namespace {

using testing::FakeShell;

TEST(is_own_address, only_paths_under_the_app_origin) {
  const struct {
    const char* uri;
    bool own;
  } rows[] = {
      {"lumaro://app/index.html", true},
      {"lumaro://app/assets/index-x.js", true},
      {"lumaro://app/", true},
      {"lumaro://app", false},
      {"lumaro://application/index.html", false},
      {"lumaro://app.example.org/index.html", false},
      {"lumaro://app:8080/index.html", false},
      {"https://app/index.html", false},
      {"file:///home/user/contacts.csv", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.uri);
    EXPECT_EQ(is_own_address(r.uri), r.own);
  }
}

TEST(drag_event_script, paths_arrive_as_json_strings_whatever_they_hold) {
  // The names hold the characters that could end or break a script string: a double quote, a
  // backslash and a line break. The last path checks text outside ASCII.
  const std::vector<std::string> paths = {
      "/tmp/a \"quoted\" name.csv", "C:\\odd\\dir\n</script>.vcf", "/home/юзер/контакты.xlsx"};
  // Quotes, backslashes and the line break arrive escaped, while "</script>" and the Cyrillic
  // letters pass through unchanged.
  EXPECT_EQ(drag_event_script(DragKind::Drop, paths),
            "window.dispatchEvent(new CustomEvent(\"lumaro-drop\", {detail: "
            "{\"type\":\"drop\",\"paths\":["
            "\"/tmp/a \\\"quoted\\\" name.csv\",\"C:\\\\odd\\\\dir\\n</script>.vcf\","
            "\"/home/юзер/контакты.xlsx\"]}}));");
}

TEST(drag_event_script, each_kind_has_its_event_type_and_invalid_utf8_is_replaced) {
  const struct {
    DragKind kind;
    const char* type;
  } rows[] = {{DragKind::Enter, "enter"},
              {DragKind::Over, "over"},
              {DragKind::Leave, "leave"},
              {DragKind::Drop, "drop"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    // An event without paths still carries an empty list, so the page can read detail.paths for
    // every kind.
    EXPECT_EQ(drag_event_script(r.kind, {}),
              std::string("window.dispatchEvent(new CustomEvent(\"lumaro-drop\", "
                          "{detail: {\"type\":\"") +
                  r.type + "\",\"paths\":[]}}));");
  }
  // The byte 0xff never occurs in UTF-8. It is replaced by U+FFFD, whose three bytes are ef bf bd,
  // and the rest of the path is kept.
  const std::vector<std::string> broken = {"/tmp/\xff.csv"};
  EXPECT_NE(drag_event_script(DragKind::Drop, broken).find("\"/tmp/\xef\xbf\xbd.csv\""),
            std::string::npos);
}

TEST(extension_pattern, letters_match_in_either_case) {
  // Each letter turns into a pair of lower and upper case, whatever its case was, and digits stay
  // bare: "7z" gives "*.7[zZ]". An empty extension leaves just "*.".
  const struct {
    const char* extension;
    const char* pattern;
  } rows[] = {
      {"vcf", "*.[vV][cC][fF]"}, {"XLSX", "*.[xX][lL][sS][xX]"}, {"7z", "*.7[zZ]"}, {"", "*."}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.extension);
    EXPECT_EQ(extension_pattern(r.extension), r.pattern);
  }
}

TEST(shell_set_title, takes_utf8_text_and_refuses_the_rest) {
  FakeShell shell;
  EXPECT_TRUE(shell.set_title("Lumaro — Contacts Converter"));
  EXPECT_TRUE(shell.set_title(""));
  // The length is given explicitly because a string built from the bare literal would stop at the
  // NUL and hold only "a".
  auto with_nul = shell.set_title(std::string("a\0b", 3));
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error().text, "the title must be UTF-8 text without NUL characters");
  // The byte c3 opens a two-byte sequence, but 28 is no continuation byte, so the text is not
  // valid UTF-8.
  EXPECT_FALSE(shell.set_title("\xc3\x28"));
  // The empty title counts as valid and is passed on; neither refused title reached the platform.
  EXPECT_EQ(shell.titles, (std::vector<std::string>{"Lumaro — Contacts Converter", ""}));
}

TEST(shell_show_dialog, refuses_filters_and_names_it_cannot_show_and_shows_nothing) {
  using Kind = DialogRequest::Kind;
  const FileFilter vcard{"vCard", {"vcf"}};
  // The allowed rows show that a save dialog may come without filters and without a default name.
  // The name ".." has no separator in it but is still refused as a bare file name.
  const struct {
    const char* name;
    DialogRequest request;
    const char* refusal;  // nullptr: shown
  } rows[] = {
      {"open with a filter", {Kind::Open, {vcard, {"Tables", {"csv", "XLSX"}}}, ""}, nullptr},
      {"save with a bare name", {Kind::Save, {vcard}, "contacts.vcf"}, nullptr},
      {"save without filters or name", {Kind::Save, {}, ""}, nullptr},
      {"unnamed filter",
       {Kind::Open, {{"", {"vcf"}}}, ""},
       "a dialog filter needs a name in UTF-8"},
      {"filter without extensions",
       {Kind::Open, {{"All", {}}}, ""},
       "the dialog filter \"All\" has no extension"},
      {"extension with a dot",
       {Kind::Open, {{"vCard", {".vcf"}}}, ""},
       "a dialog filter's extensions are letters and digits, without the dot"},
      {"extension with a glob",
       {Kind::Open, {{"All", {"*"}}}, ""},
       "a dialog filter's extensions are letters and digits, without the dot"},
      {"name with a folder",
       {Kind::Save, {vcard}, "../outside.vcf"},
       "the default name must be a bare file name"},
      {"absolute name",
       {Kind::Save, {vcard}, "/etc/passwd"},
       "the default name must be a bare file name"},
      {"name that is a folder",
       {Kind::Save, {vcard}, ".."},
       "the default name must be a bare file name"},
      {"open with a name", {Kind::Open, {vcard}, "x.vcf"}, "the open dialog takes no default name"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    FakeShell shell;
    // The result tells at once whether the request was accepted. The empty callback is never
    // called here, because the fake shell just stores it.
    auto shown = shell.show_dialog(r.request, [](DialogAnswer) {});
    if (r.refusal) {
      ASSERT_FALSE(shown);
      EXPECT_EQ(shown.error().text, r.refusal);
      EXPECT_TRUE(shell.dialogs.empty());
    } else {
      EXPECT_TRUE(shown);
      ASSERT_EQ(shell.dialogs.size(), 1u);
      EXPECT_EQ(shell.dialogs[0].default_name, r.request.default_name);
      EXPECT_EQ(shell.dialogs[0].filters.size(), r.request.filters.size());
    }
  }
}

TEST(shell_open_uri, opens_web_addresses_only) {
  // Only http and https pass. The application's own scheme is refused too, although is_own_address
  // accepts the same address for pages inside the window.
  const struct {
    const char* uri;
    bool opens;
  } rows[] = {{"https://lumaro.example.org/", true}, {"http://localhost:8080/x", true},
              {"file:///etc/passwd", false},         {"lumaro://app/index.html", false},
              {"javascript:alert(1)", false},        {"", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.uri);
    FakeShell shell;
    auto opened = shell.open_uri(r.uri, [](bool) {});
    EXPECT_EQ(opened.has_value(), r.opens);
    // A refused address must not get as far as the launcher, whatever error is returned.
    EXPECT_EQ(shell.opened.size(), r.opens ? 1u : 0u);
  }
}

}  // namespace
}  // namespace lumaro::shell
