// A shell without a window: it records what the bridge asks of the platform.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "desktop/shell/shell.hpp"

namespace lumaro::shell::testing {

// The public calls of Shell check their arguments and then reach these private overrides, so the
// lists hold just the requests that passed the checks. A refused title, for example, never appears
// in titles.
class FakeShell final : public Shell {
 public:
  std::vector<std::string> titles;
  std::vector<DialogRequest> dialogs;
  // Holds the callback of the latest dialog; a second dialog replaces it. Calling it before a
  // dialog was shown throws std::bad_function_call.
  std::function<void(DialogAnswer)> pending_dialog;
  std::vector<std::string> opened;
  std::function<void(bool)> pending_open;
  std::vector<std::string> scripts;
  std::vector<std::string> shown;
  std::function<void(FileShown)> pending_show;

  using Shell::deliver_request;
  using Shell::page_loaded;

 private:
  void set_title_impl(const std::string& title) override { titles.push_back(title); }
  // The callback is stored and not called, which lets a test look at the time between the request
  // and its answer.
  void show_dialog_impl(DialogRequest request, std::function<void(DialogAnswer)> done) override {
    dialogs.push_back(std::move(request));
    pending_dialog = std::move(done);
  }
  void open_uri_impl(const std::string& uri, std::function<void(bool)> done) override {
    opened.push_back(uri);
    pending_open = std::move(done);
  }
  void show_file_impl(const std::string& path, std::function<void(FileShown)> done) override {
    shown.push_back(path);
    pending_show = std::move(done);
  }
  void evaluate_script_impl(const std::string& script) override { scripts.push_back(script); }
  int run_impl() override { return 0; }
};

// What the page's promise did.
struct Outcome {
  // Kept apart from resolved so that a rejection, answered but not resolved, differs from no
  // answer at all.
  bool answered = false;
  bool resolved = false;
  std::string text;  // the JSON value, or the rejection's message
};

// Keeps a reference, so the Outcome must outlive every holder of the reply, including a pending
// callback in the shell.
class RecordingReply final : public Reply {
 public:
  explicit RecordingReply(Outcome& outcome) : outcome_(outcome) {}
  void resolve(std::string_view json) override { answer(true, json); }
  void reject(std::string_view message) override { answer(false, message); }

 private:
  void answer(bool resolved, std::string_view text) {
    // A second answer would be a fault: the page's promise settles once.
    if (outcome_.answered) {
      // Replacing the text makes a later comparison of it fail, which brings the double answer to
      // light.
      outcome_.text = "ANSWERED TWICE";
      return;
    }
    outcome_ = {true, resolved, std::string(text)};
  }
  Outcome& outcome_;
};

inline ReplyPtr reply_into(Outcome& outcome) { return std::make_shared<RecordingReply>(outcome); }

}  // namespace lumaro::shell::testing
