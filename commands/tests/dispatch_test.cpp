/*
 * Sends command names with JSON argument text through the dispatcher and compares the whole reply,
 * kind and body, as literal text. The fixture makes a fresh directory with one small CSV file the
 * current directory, so file commands do real reads and writes there, while a test opener takes
 * the place of the browser. Resolved carries a result, CommandError a failure from the command
 * itself, and Rejected plain text about arguments that could not be decoded. The last two tests
 * call dispatch directly with a callback, to separate taking a command from answering it.
 */
#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/tests/fake_opener.hpp"

namespace fs = std::filesystem;
using namespace lumaro;
using namespace lumaro::commands;
using Kind = Reply::Kind;
using lumaro::testing::FakeOpener;

namespace {

// A scratch directory that is also the current directory, so paths stay short and literal.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / "lumaro-dispatch-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    // Saved before the directory changes, since TearDown has to return here.
    before_ = fs::current_path();
    fs::current_path(dir_);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test reads it.
    std::ofstream("c.csv", std::ios::binary) << "Name;Phone\nJane;+7 916 123-45-67\n";
  }
  void TearDown() override {
    // Leave the directory before deleting it; otherwise the process would stay in a directory that
    // no longer exists and relative paths in later tests would fail.
    fs::current_path(before_);
    fs::remove_all(dir_);
  }
  // An empty optional is recorded as a failure and turned into a Rejected reply whose body matches
  // no table row, so the caller's comparison fails too instead of reading an empty optional.
  Reply call(std::string_view command, std::string_view args) {
    auto reply = dispatch_now(command, args, opener_);
    EXPECT_TRUE(reply.has_value()) << command;
    return reply.value_or(Reply{Kind::Rejected, "(not dispatched)"});
  }
  FakeOpener opener_{true};
  fs::path dir_;
  fs::path before_;
};

}  // namespace

TEST_F(Scratch, each_command_resolves_with_its_record_as_json) {
  // Bodies are compared as text, so key order and spacing count. The preview gives Jane row_number
  // 2 although total_data_rows is 1, because the header takes row 1.
  const struct {
    const char* command;
    const char* args;
    const char* body;
  } rows[] = {
      {"inspect_file", R"({"path":"c.csv","options":null})",
       R"({"file_name":"c.csv","direction":"spreadsheet_to_vcf","suggested_name":"c.vcf",)"
       R"("size_exceeds_advisory":false,"encoding":"UTF-8","spreadsheet":{"has_header":true,"sheet":0,)"
       R"("sheets":[],"headers":["Name","Phone"],"preview_rows":[["Jane","+7 916 123-45-67"]],"total_rows":1,)"
       R"("guessed_mapping":{"0":"full_name","1":"phone"},"columns":[{"filled":1,"sample":"Jane"},)"
       R"({"filled":1,"sample":"+7 916 123-45-67"}]},"vcf":null})"},
      {"analyze_file",
       R"({"path":"c.csv","mapping":{"0":"full_name","1":"phone"},"options":{"has_header":true}})",
       R"({"analysis":{"total_data_rows":1,"contacts_found":1,"preview":[{"row_number":2,"name":"Jane",)"
       R"("phone":"+7 916 123-45-67","email":"","organization":"","title":"","address":"","birthday":"","website":""}],"warnings":[]},"duplicates":{"groups":[],)"
       R"("limited":false,"total_groups":0,"total_duplicate_rows":0,"exact_repeats":0}})"},
      {"convert_and_save",
       R"({"path":"c.csv","save_path":"out.vcf","mapping":null,"exclude_duplicates":false})",
       R"({"saved_path":"out.vcf","contact_count":1})"},
      {"save_template", R"({"save_path":"t.xlsx"})",
       R"({"saved_path":"t.xlsx","contact_count":0})"},
      {"open_project_site", "{}", "null"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    EXPECT_EQ(call(r.command, r.args), (Reply{Kind::Resolved, r.body}));
  }
  // The save paths in the table are relative, so both files land in the scratch directory.
  EXPECT_TRUE(fs::exists("out.vcf"));
  EXPECT_TRUE(fs::exists("t.xlsx"));
  // One address after all five rows: only the last command reaches the opener.
  EXPECT_EQ(opener_.opened, std::vector<std::string>{LUMARO_PROJECT_SITE_URL});
}

TEST_F(Scratch, a_failing_command_replies_with_its_cmd_error) {
  // The two conversions of c.csv to out.vcf differ in their mapping: null in the test above yields
  // one contact, while the empty object here assigns no column and ends in empty_result.
  const struct {
    const char* command;
    const char* args;
    const char* body;
  } rows[] = {
      {"inspect_file", R"({"path":"missing.csv"})",
       R"({"code":"io","message":"No such file or directory"})"},
      {"analyze_file", R"({"path":"c.vcf","mapping":{}})",
       R"({"code":"io","message":"No such file or directory"})"},
      {"convert_and_save", R"({"path":"c.csv","save_path":"out.xlsx","exclude_duplicates":true})",
       R"({"code":"invalid_input","message":"save path must end with .vcf"})"},
      {"convert_and_save",
       R"({"path":"c.csv","save_path":"out.vcf","mapping":{},"exclude_duplicates":false})",
       R"({"code":"empty_result","message":"conversion produced an empty result"})"},
      {"save_template", R"({"save_path":"t.xls"})",
       R"({"code":"invalid_input","message":"template path must end with .xlsx"})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.command) + " " + r.args);
    EXPECT_EQ(call(r.command, r.args), (Reply{Kind::CommandError, r.body}));
  }
  // Neither the refused extension nor the empty conversion may leave a file behind.
  EXPECT_FALSE(fs::exists("out.xlsx"));
  EXPECT_FALSE(fs::exists("out.vcf"));
}

TEST_F(Scratch, undecodable_arguments_are_rejected_as_text_and_nothing_runs) {
  const struct {
    const char* command;
    const char* args;
    const char* body;
  } rows[] = {
      {"inspect_file", R"({"path":"c.csv","options":{"sheet":-1}})",
       "invalid args `options` for command `inspect_file`: `sheet` must be a non-negative integer"},
      {"analyze_file", R"({"path":"c.csv","mapping":{"0":"Name"}})",
       "invalid args `mapping` for command `analyze_file`: \"Name\" is not a contact field"},
      {"convert_and_save", R"({"path":"c.csv","save_path":"out.vcf","mapping":null})",
       "invalid args `exclude_duplicates` for command `convert_and_save`: missing required key"},
      {"save_template", R"({"save_path":null})",
       "invalid args `save_path` for command `save_template`: expected a string, found null"},
      {"open_project_site", "[]",
       "invalid args for command `open_project_site`: expected a JSON object, found array"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    EXPECT_EQ(call(r.command, r.args), (Reply{Kind::Rejected, r.body}));
  }
  // The convert_and_save row has a usable save_path and lacks only exclude_duplicates, so a
  // command started before all its arguments were decoded could show up here.
  EXPECT_FALSE(fs::exists("out.vcf"));
  EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(Scratch, a_browser_that_does_not_start_is_a_null_rejection) {
  FakeOpener broken(false);
  // The body is the same "null" as on success; only the kind tells the two apart.
  EXPECT_EQ(dispatch_now("open_project_site", "{}", broken), (Reply{Kind::CommandError, "null"}));
  EXPECT_EQ(broken.opened.size(), 1u);
}

// The window's launcher answers from its event loop, after the call has returned.
class LaterOpener final : public SiteOpener {
 public:
  // Keeps the callback without calling it, so open returns while the command is still unanswered.
  void open(std::string_view, std::function<void(bool)> done) override {
    pending = std::move(done);
  }
  // Empty until open has run, which lets a test see whether the opener was reached.
  std::function<void(bool)> pending;
};

TEST(dispatch, open_project_site_answers_when_its_opener_does) {
  for (bool launched : {true, false}) {
    SCOPED_TRACE(launched);
    LaterOpener opener;
    std::vector<Reply> replies;
    // True means the name was accepted, not that a reply exists; the reply list is still empty at
    // this point.
    EXPECT_TRUE(
        dispatch("open_project_site", "{}", opener, [&replies](Reply r) { replies.push_back(r); }));
    EXPECT_TRUE(replies.empty());
    // Calling an empty std::function throws, so the test stops here if the opener was not reached.
    ASSERT_TRUE(opener.pending);
    opener.pending(launched);
    EXPECT_EQ(replies,
              (std::vector<Reply>{{launched ? Kind::Resolved : Kind::CommandError, "null"}}));
    // dispatch_now can only return a reply given during the call, so with this opener even a known
    // command yields nullopt.
    EXPECT_EQ(dispatch_now("open_project_site", "{}", opener), std::nullopt) << "no answer yet";
  }
}

TEST(dispatch, names_are_compared_exactly_and_others_are_left_to_the_bridge) {
  FakeOpener opener(true);
  // Wrong case, a trailing space, a bare prefix, a foreign name and the empty string: no trimming,
  // case folding or prefix matching is allowed.
  const char* rows[] = {"Inspect_file", "inspect_file ", "inspect", "dialog_open", ""};
  for (const char* name : rows) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_command(name));
    // For a foreign name dispatch must return false and also leave the callback alone, or the
    // caller could end up with two answers to one call.
    bool answered = false;
    EXPECT_FALSE(dispatch(name, "{}", opener, [&answered](Reply) { answered = true; }));
    EXPECT_FALSE(answered);
  }
  for (const char* name :
       {"inspect_file", "analyze_file", "convert_and_save", "save_template", "open_project_site"}) {
    EXPECT_TRUE(is_command(name)) << name;
  }
  EXPECT_TRUE(opener.opened.empty());
}
