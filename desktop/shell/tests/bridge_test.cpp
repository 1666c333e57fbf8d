/*
 * Drives handle_request with JSON messages as the page would send them and checks both the answer
 * and what reached the platform. A FakeShell stands in for the window: it records titles, dialogs,
 * opened addresses and shown files, and holds the callbacks of slow operations until a test calls
 * them. The answer lands in an Outcome, which tells a resolved promise from a rejected one and
 * from one still waiting. Commands that touch files work in a temporary directory made for the
 * test.
 */
#include "desktop/shell/bridge.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include "commands/commands.hpp"
#include "desktop/shell/tests/fake_shell.hpp"

namespace lumaro::shell {
namespace {

using nlohmann::json;
using testing::FakeShell;
using testing::Outcome;
using testing::reply_into;

// For a request that finishes within the call, the outcome returned already holds the answer. One
// that waits for a dialog, a launcher or a file manager comes back with answered still false.
Outcome ask(FakeShell& shell, const std::string& message) {
  Outcome outcome;
  handle_request(shell, message, reply_into(outcome));
  return outcome;
}

// Gives each test a fresh shell and an empty directory of its own, since GoogleTest builds a new
// fixture object for every test.
class bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the directory name keeps tests of one run from sharing files.
    dir_ = std::filesystem::temp_directory_path() /
           ("lumaro-bridge-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed before TearDown may have left a directory of the same name, and its
    // files would spoil tests that expect a file to be absent.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  FakeShell shell_;
  std::filesystem::path dir_;
};

TEST_F(bridge, malformed_and_unknown_requests_are_rejected_as_text) {
  // Text that is no JSON and JSON that is no object get the same rejection. The cmd is matched
  // with regard to case, so Inspect_File is unknown although inspect_file exists.
  const struct {
    const char* message;
    const char* rejection;
  } rows[] = {
      {"", "a request is an object {cmd, args}"},
      {"[1,2]", "a request is an object {cmd, args}"},
      {"\"inspect_file\"", "a request is an object {cmd, args}"},
      {"{\"args\":{}}", "a request names its cmd as text"},
      {"{\"cmd\":7,\"args\":{}}", "a request names its cmd as text"},
      {"{\"cmd\":\"inspect_file\",\"args\":[\"/tmp/x.csv\"]}",
       "inspect_file: args must be an object"},
      {"{\"cmd\":\"delete_file\",\"args\":{\"path\":\"/tmp/x\"}}", "unknown request: delete_file"},
      {"{\"cmd\":\"Inspect_File\",\"args\":{}}", "unknown request: Inspect_File"},
      {"{\"cmd\":\"dialog_message\",\"args\":{\"text\":\"hi\"}}",
       "unknown request: dialog_message"},
      {"{\"cmd\":\"eval\",\"args\":{}}", "unknown request: eval"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.message);
    Outcome outcome = ask(shell_, r.message);
    EXPECT_TRUE(outcome.answered);
    EXPECT_FALSE(outcome.resolved);
    EXPECT_EQ(outcome.text, r.rejection);
  }
  // A rejection must leave no trace on the platform side, so the shell has recorded nothing after
  // the whole table.
  EXPECT_TRUE(shell_.dialogs.empty());
  EXPECT_TRUE(shell_.titles.empty());
}

TEST_F(bridge, a_command_resolves_with_its_record_and_writes_its_file) {
  const std::string target = path("template.xlsx");
  Outcome outcome =
      ask(shell_, json{{"cmd", "save_template"}, {"args", {{"save_path", target}}}}.dump());
  ASSERT_TRUE(outcome.resolved) << outcome.text;
  // The extra parentheses keep the commas inside the braces from being read as separators between
  // macro arguments. Comparing parsed values makes the order of the keys irrelevant.
  EXPECT_EQ(json::parse(outcome.text), (json{{"saved_path", target}, {"contact_count", 0}}));
  std::ifstream written(target, std::ios::binary);
  // An xlsx file is a ZIP archive, which begins with the letters PK. The zeroed buffer makes a
  // missing or empty file fail the comparison instead of reading stray memory.
  char magic[2] = {};
  written.read(magic, 2);
  EXPECT_EQ(std::string(magic, 2), "PK");
}

TEST_F(bridge, a_command_error_is_rejected_as_its_cmderror_json) {
  Outcome outcome =
      ask(shell_, json{{"cmd", "inspect_file"}, {"args", {{"path", path("missing.csv")}}}}.dump());
  ASSERT_TRUE(outcome.answered);
  EXPECT_FALSE(outcome.resolved);
  // The rejection's text is itself JSON here, with a code the page can branch on. Parsing throws
  // if it is not, which fails the test.
  json error = json::parse(outcome.text);
  EXPECT_EQ(error["code"], "io");
  EXPECT_TRUE(error["message"].is_string());
}

TEST_F(bridge, arguments_that_do_not_decode_are_rejected_as_plain_text) {
  // The first two rows show that empty args and absent args both end in a rejection. The third has
  // its path but keys the mapping by a letter, while a column mapping is keyed by column index.
  const char* rows[] = {
      "{\"cmd\":\"inspect_file\",\"args\":{}}",
      "{\"cmd\":\"inspect_file\"}",
      "{\"cmd\":\"analyze_file\",\"args\":{\"path\":\"/tmp/x.csv\",\"mapping\":{\"a\":\"phone\"}}}",
  };
  for (const char* message : rows) {
    SCOPED_TRACE(message);
    Outcome outcome = ask(shell_, message);
    ASSERT_TRUE(outcome.answered);
    EXPECT_FALSE(outcome.resolved);
    EXPECT_FALSE(outcome.text.empty());
    // With exceptions turned off, parse returns a discarded value for text that is not JSON. That
    // is what separates this plain message from the JSON of a command error.
    EXPECT_TRUE(json::parse(outcome.text, nullptr, false).is_discarded()) << outcome.text;
  }
}

TEST_F(bridge, set_title_sets_the_window_title_and_resolves_null) {
  Outcome outcome =
      ask(shell_, R"({"cmd":"set_title","args":{"title":"Lumaro — Contacts Converter"}})");
  EXPECT_TRUE(outcome.resolved);
  EXPECT_EQ(outcome.text, "null");
  EXPECT_EQ(shell_.titles, std::vector<std::string>{"Lumaro — Contacts Converter"});

  const struct {
    const char* message;
    const char* rejection;
  } rows[] = {
      {R"({"cmd":"set_title","args":{}})", "set_title: title must be text"},
      {R"({"cmd":"set_title","args":{"title":42}})", "set_title: title must be text"},
      {R"({"cmd":"set_title","args":{"title":"a\u0000b"}})",
       "set_title: the title must be UTF-8 text without NUL characters"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.message);
    Outcome refused = ask(shell_, r.message);
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.text, r.rejection);
  }
  // The one title recorded is the accepted one from the start of the test; the refused requests
  // added none.
  EXPECT_EQ(shell_.titles.size(), 1u);
}

TEST_F(bridge, dialogs_answer_later_with_the_path_or_null) {
  // Cancelling is a normal result and resolves with null, while a failure rejects with its plain
  // text. A chosen path comes back as a JSON string, so the quotes in the file name must be
  // escaped.
  const struct {
    const char* name;
    DialogAnswer answer;
    bool resolved;
    const char* text;
  } rows[] = {
      {"chosen",
       {DialogAnswer::Kind::Chosen, "/home/u/\"new\" contacts.vcf"},
       true,
       R"("/home/u/\"new\" contacts.vcf")"},
      {"cancelled", {DialogAnswer::Kind::Cancelled, ""}, true, "null"},
      {"failed",
       {DialogAnswer::Kind::Failed, "the chosen path is not valid UTF-8"},
       false,
       "the chosen path is not valid UTF-8"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A new shell for each row keeps the count of dialogs at one and ensures the pending callback
    // belongs to this row's request.
    FakeShell shell;
    Outcome outcome = ask(
        shell, R"({"cmd":"dialog_save","args":{"filters":[{"name":"vCard","extensions":["vcf"]}],)"
               R"("default_name":"contacts.vcf"}})");
    // The dialog is open but unanswered at this point, so the page's promise must still be
    // waiting.
    EXPECT_FALSE(outcome.answered);
    ASSERT_EQ(shell.dialogs.size(), 1u);
    const DialogRequest& request = shell.dialogs[0];
    EXPECT_EQ(request.kind, DialogRequest::Kind::Save);
    EXPECT_EQ(request.default_name, "contacts.vcf");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "vCard");
    EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"vcf"});

    // The request keeps its reply until the dialog answers.
    shell.pending_dialog(r.answer);
    EXPECT_TRUE(outcome.answered);
    EXPECT_EQ(outcome.resolved, r.resolved);
    EXPECT_EQ(outcome.text, r.text);
  }
}

TEST_F(bridge, the_open_dialog_reads_the_page_s_request) {
  // Declared before the call and handed over by reference, because the reply writes into it only
  // when the pending dialog is answered further down.
  Outcome outcome;
  handle_request(
      shell_,
      R"({"cmd":"dialog_open","args":{"filters":[{"name":"Contacts","extensions":["vcf","csv","xlsx","xls"]}],)"
      R"("multiple":false,"directory":false}})",
      reply_into(outcome));
  ASSERT_EQ(shell_.dialogs.size(), 1u);
  EXPECT_EQ(shell_.dialogs[0].kind, DialogRequest::Kind::Open);
  EXPECT_EQ(shell_.dialogs[0].filters[0].extensions,
            (std::vector<std::string>{"vcf", "csv", "xlsx", "xls"}));
  EXPECT_FALSE(outcome.answered);
  // Calling the stored callback plays the part of the user picking a file.
  shell_.pending_dialog({DialogAnswer::Kind::Chosen, "/data/list.csv"});
  EXPECT_TRUE(outcome.resolved);
  EXPECT_EQ(outcome.text, "\"/data/list.csv\"");
}

TEST_F(bridge, dialog_requests_the_shell_cannot_honour_are_rejected_without_a_dialog) {
  // The first five rows fail on the shape or values of the arguments. The last two are well formed
  // and fail the shell's rules for names and extensions, and those texts get the command's name in
  // front.
  const struct {
    const char* message;
    const char* rejection;
  } rows[] = {
      {R"({"cmd":"dialog_open","args":{"filters":[],"multiple":true}})",
       "dialog_open picks one file, not several files or a directory"},
      {R"({"cmd":"dialog_open","args":{"filters":[],"directory":true}})",
       "dialog_open picks one file, not several files or a directory"},
      {R"({"cmd":"dialog_open","args":{"filters":{"name":"x"}}})",
       "dialog_open: filters must be a list of {name: text, extensions: [text]}"},
      {R"({"cmd":"dialog_open","args":{"filters":[{"name":"x","extensions":[1]}]}})",
       "dialog_open: filters must be a list of {name: text, extensions: [text]}"},
      {R"({"cmd":"dialog_save","args":{"filters":[{"name":"x","extensions":["vcf"]}],"default_name":7}})",
       "dialog_save: default_name must be text"},
      {R"({"cmd":"dialog_save","args":{"filters":[],"default_name":"../../.bashrc"}})",
       "dialog_save: the default name must be a bare file name"},
      {R"({"cmd":"dialog_save","args":{"filters":[{"name":"All","extensions":["*"]}]}})",
       "dialog_save: a dialog filter's extensions are letters and digits, without the dot"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.message);
    Outcome outcome = ask(shell_, r.message);
    EXPECT_FALSE(outcome.resolved);
    // An Outcome starts with empty text, so a matching message also proves that the reply was
    // used.
    EXPECT_EQ(outcome.text, r.rejection);
  }
  // Checked once after the loop, since all rows share one shell and a dialog from any of them
  // would still be listed.
  EXPECT_TRUE(shell_.dialogs.empty());
}

TEST_F(bridge, open_project_site_answers_from_the_launcher) {
  // Success and failure both carry the text null, so the page can tell them apart just by whether
  // the promise resolved or rejected.
  for (bool launched : {true, false}) {
    SCOPED_TRACE(launched);
    FakeShell shell;
    Outcome outcome = ask(shell, R"({"cmd":"open_project_site","args":{}})");
    // The address comes from the commands library and not from the request, whose args are empty.
    // The page therefore has no say in what is opened.
    ASSERT_EQ(shell.opened, std::vector<std::string>{std::string(commands::project_site_url())});
    EXPECT_FALSE(outcome.answered);
    shell.pending_open(launched);
    EXPECT_TRUE(outcome.answered);
    EXPECT_EQ(outcome.resolved, launched);
    EXPECT_EQ(outcome.text, "null");
  }
}

// The steps build on one another and their order matters: the "nothing saved" checks have to come
// before the successful conversion, because from then on the session remembers a path and the
// rejection changes.
TEST_F(bridge, show_saved_file_shows_only_the_file_this_session_converted_to) {
  const std::string csv = path("people.csv");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the conversion reads it.
  std::ofstream(csv) << "Name;Phone\nAnn;+7 916 123-45-67\n";
  const std::string saved = path("people.vcf");
  const auto show = [&](const std::string& shown) {
    return ask(shell_, json{{"cmd", "show_saved_file"}, {"args", {{"path", shown}}}}.dump());
  };

  // Before any conversion nothing can be shown; a template is no conversion.
  ASSERT_TRUE(
      ask(shell_, json{{"cmd", "save_template"}, {"args", {{"save_path", path("t.xlsx")}}}}.dump())
          .resolved);
  // The template does exist on disk by now, so the refusal shows that a file's existence is not
  // enough; it must be the result of a conversion.
  Outcome before = show(path("t.xlsx"));
  EXPECT_FALSE(before.resolved);
  EXPECT_EQ(before.text, "show_saved_file: no file has been saved in this session");

  // A failed conversion saves nothing.
  Outcome failed = ask(shell_, json{{"cmd", "convert_and_save"},
                                    {"args",
                                     {{"path", csv},
                                      {"save_path", path("people.txt")},
                                      {"mapping", nullptr},
                                      {"exclude_duplicates", false}}}}
                                   .dump());
  // This request differs from the successful one below just in its target, people.txt instead of
  // people.vcf. The failed target must not be remembered.
  ASSERT_FALSE(failed.resolved);
  EXPECT_EQ(show(path("people.txt")).text,
            "show_saved_file: no file has been saved in this session");

  Outcome converted = ask(shell_, json{{"cmd", "convert_and_save"},
                                       {"args",
                                        {{"path", csv},
                                         {"save_path", saved},
                                         {"mapping", nullptr},
                                         {"exclude_duplicates", false}}}}
                                      .dump());
  ASSERT_TRUE(converted.resolved) << converted.text;

  // The row with "/./people.vcf" names the very file that was saved, yet it is refused: the path
  // has to match the saved one as text, not merely lead to the same file. The source table is
  // refused although it lies in the same directory.
  const struct {
    std::string message;
    const char* rejection;
  } refused[] = {
      {json{{"cmd", "show_saved_file"}, {"args", {{"path", csv}}}}.dump(),
       "show_saved_file: only the file saved in this session can be shown"},
      {json{{"cmd", "show_saved_file"}, {"args", {{"path", dir_.string() + "/./people.vcf"}}}}
           .dump(),
       "show_saved_file: only the file saved in this session can be shown"},
      {json{{"cmd", "show_saved_file"}, {"args", {{"path", "/etc/passwd"}}}}.dump(),
       "show_saved_file: only the file saved in this session can be shown"},
      {R"({"cmd":"show_saved_file","args":{}})", "show_saved_file: path must be text"},
      {R"({"cmd":"show_saved_file","args":{"path":["/etc"]}})",
       "show_saved_file: path must be text"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.message);
    Outcome outcome = ask(shell_, r.message);
    EXPECT_FALSE(outcome.resolved);
    EXPECT_EQ(outcome.text, r.rejection);
  }
  EXPECT_TRUE(shell_.shown.empty());

  // The saved file is handed over; the page learns how it went once the platform answers.
  for (const std::optional<std::string>& failure :
       {std::optional<std::string>(), std::optional<std::string>("no")}) {
    SCOPED_TRACE(failure.value_or("shown"));
    // The list is compared as a whole below, so the entry from the previous pass has to go first.
    shell_.shown.clear();
    Outcome outcome = show(saved);
    ASSERT_EQ(shell_.shown, std::vector<std::string>{saved});
    EXPECT_FALSE(outcome.answered);
    // A default-built FileShown means success, and one built from a ShowFailure carries the
    // reason. The reason "no" reaches the page as "show_saved_file: no".
    shell_.pending_show(failure ? FileShown(ShowFailure{*failure}) : FileShown());
    EXPECT_TRUE(outcome.answered);
    EXPECT_EQ(outcome.resolved, !failure);
    EXPECT_EQ(outcome.text, failure ? "show_saved_file: no" : "null");
  }

  // A file removed since it was saved is refused before anything is shown.
  std::filesystem::remove(saved);
  // The session still remembers the path, but the file is looked for again at each request, so the
  // message differs from the one for a path that was never saved.
  shell_.shown.clear();
  EXPECT_EQ(show(saved).text, "show_saved_file: the saved file is no longer there");
  EXPECT_TRUE(shell_.shown.empty());
}

TEST_F(bridge, a_request_without_a_handler_is_rejected) {
  Outcome outcome;
  // Goes through the shell's own entry point instead of calling handle_request directly, as the
  // other tests do. No handler has been set yet, and the page must still get an answer rather than
  // a promise that never settles.
  shell_.deliver_request(R"({"cmd":"set_title","args":{"title":"x"}})", reply_into(outcome));
  EXPECT_FALSE(outcome.resolved);
  EXPECT_EQ(outcome.text, "the application takes no requests yet");

  // The handler captures the fixture, which owns the shell that stores it, so the two live equally
  // long.
  shell_.set_request_handler(
      [this](std::string_view message, ReplyPtr reply) { handle_request(shell_, message, reply); });
  Outcome handled;
  shell_.deliver_request(R"({"cmd":"set_title","args":{"title":"x"}})", reply_into(handled));
  EXPECT_TRUE(handled.resolved);
}

}  // namespace
}  // namespace lumaro::shell
