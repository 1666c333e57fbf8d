/*
 * Turns one JSON message from the page into a call on the command dispatcher or the window shell,
 * and answers it through the reply. handle_request checks the shape of the message and chooses a
 * handler by cmd; the dialog, title and saved-file handlers then check their own arguments before
 * they touch the shell. Where an answer may come later, the callback holds a copy of the shared
 * reply, which keeps it alive after the handler has returned. Success is passed on as JSON text.
 */
#include "desktop/shell/bridge.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include "commands/dispatch.hpp"

namespace lumaro::shell {
namespace {

using nlohmann::json;

// The window's launcher answers from the event loop; an address it refuses is a launch that
// did not start.
class ShellSiteOpener final : public commands::SiteOpener {
 public:
  explicit ShellSiteOpener(Shell& shell) : shell_(shell) {}
  void open(std::string_view url, std::function<void(bool)> done) override {
    // done is copied into the call, not moved, because it is needed again here when the address is
    // refused.
    if (!shell_.open_uri(url, done)) done(false);
  }

 private:
  Shell& shell_;
};

void send(const commands::Reply& outcome, Reply& reply) {
  if (outcome.kind == commands::Reply::Kind::Resolved) {
    reply.resolve(outcome.body);
  } else {
    reply.reject(outcome.body);
  }
}

void run_command(Shell& shell, const std::string& cmd, const json& args, ReplyPtr reply) {
  // The opener dies when this function returns, so a command has to call open before dispatch
  // returns; only the done callback can wait.
  ShellSiteOpener opener(shell);
  // The answer may arrive after this function has returned, so cmd, args and reply are captured by
  // copy. The shell is captured by reference and has to outlive the pending command.
  auto answer = [&shell, cmd, args, reply](commands::Reply outcome) {
    // The path is recorded before the reply goes out, so any request the page sends on hearing of
    // the success finds it already remembered. A rejected save records nothing.
    if (cmd == "convert_and_save" && outcome.kind == commands::Reply::Kind::Resolved) {
      // The save path was decoded as text, or the command would not have run.
      shell.remember_saved_file(args.at("save_path").get<std::string>());
    }
    send(outcome, *reply);
  };
  // The strict dump throws on invalid UTF-8, but args come from a parse that refuses such text.
  if (!commands::dispatch(cmd, args.dump(), opener, answer))
    reply->reject("unknown request: " + cmd);
}

// Reads {filters: [{name, extensions: [...]}]}; nothing when a member has the wrong type.
std::optional<std::vector<FileFilter>> read_filters(const json& args) {
  std::vector<FileFilter> filters;
  auto it = args.find("filters");
  // Absent or null filters are valid and give an empty list; nullopt is kept for malformed input.
  // One bad item refuses the whole list.
  if (it == args.end() || it->is_null()) return filters;
  if (!it->is_array()) return std::nullopt;
  for (const auto& item : *it) {
    if (!item.is_object()) return std::nullopt;
    auto name = item.find("name");
    auto extensions = item.find("extensions");
    if (name == item.end() || !name->is_string()) return std::nullopt;
    if (extensions == item.end() || !extensions->is_array()) return std::nullopt;
    FileFilter filter{name->get<std::string>(), {}};
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) return std::nullopt;
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Absent, null and false pass. Values such as true, 0 or "false" do not, so a caller cannot ask
// for an unsupported mode in another type.
bool is_false_or_absent(const json& args, const char* key) {
  auto it = args.find(key);
  return it == args.end() || it->is_null() || (it->is_boolean() && !it->get<bool>());
}

void show_dialog(Shell& shell, const std::string& cmd, const json& args, ReplyPtr reply) {
  DialogRequest request;
  // Any name but dialog_open counts as a save, which relies on handle_request passing only the two
  // dialog names.
  request.kind = cmd == "dialog_open" ? DialogRequest::Kind::Open : DialogRequest::Kind::Save;
  auto filters = read_filters(args);
  if (!filters) {
    reply->reject(cmd + ": filters must be a list of {name: text, extensions: [text]}");
    return;
  }
  request.filters = std::move(*filters);
  if (request.kind == DialogRequest::Kind::Open) {
    if (!is_false_or_absent(args, "multiple") || !is_false_or_absent(args, "directory")) {
      reply->reject("dialog_open picks one file, not several files or a directory");
      return;
    }
  } else if (auto name = args.find("default_name"); name != args.end() && !name->is_null()) {
    if (!name->is_string()) {
      reply->reject("dialog_save: default_name must be text");
      return;
    }
    request.default_name = name->get<std::string>();
  }
  // A dialog that cannot be shown is reported by the returned value, and the outcome of a shown
  // one by the callback. The callback copies reply, so the pointer is still usable after the call.
  auto shown = shell.show_dialog(std::move(request), [reply](DialogAnswer answer) {
    switch (answer.kind) {
      case DialogAnswer::Kind::Chosen:
        // resolve takes JSON, so the path has to be quoted and escaped: a"b.vcf becomes
        // "a\"b.vcf". Invalid UTF-8 would be replaced here instead of throwing inside the
        // callback.
        reply->resolve(json(answer.text).dump(-1, ' ', false, json::error_handler_t::replace));
        break;
      case DialogAnswer::Kind::Cancelled:
        // Cancelling is a normal outcome, so the page gets null and not an error.
        reply->resolve("null");
        break;
      case DialogAnswer::Kind::Failed:
        reply->reject(answer.text);
        break;
    }
  });
  if (!shown) reply->reject(cmd + ": " + shown.error().text);
}

// Takes a plain reference to the reply because it answers before it returns.
void set_title(Shell& shell, const json& args, Reply& reply) {
  auto title = args.find("title");
  if (title == args.end() || !title->is_string()) {
    reply.reject("set_title: title must be text");
    return;
  }
  if (auto set = shell.set_title(title->get<std::string>()); !set) {
    reply.reject("set_title: " + set.error().text);
    return;
  }
  reply.resolve("null");
}

void show_saved_file(Shell& shell, const json& args, ReplyPtr reply) {
  auto path = args.find("path");
  if (path == args.end() || !path->is_string()) {
    reply->reject("show_saved_file: path must be text");
    return;
  }
  // As with the dialogs, a failure can come at once from the returned value or later through the
  // callback; both carry the same prefix.
  auto shown = shell.show_saved_file(path->get<std::string>(), [reply](FileShown outcome) {
    if (!outcome) {
      reply->reject("show_saved_file: " + outcome.error().text);
    } else {
      reply->resolve("null");
    }
  });
  if (!shown) reply->reject("show_saved_file: " + shown.error().text);
}

}  // namespace

void handle_request(Shell& shell, std::string_view message_json, ReplyPtr reply) {
  // With exceptions turned off, bad JSON gives a discarded value. Empty text ends there too and is
  // rejected below.
  json message = json::parse(message_json, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    reply->reject("a request is an object {cmd, args}");
    return;
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    reply->reject("a request names its cmd as text");
    return;
  }
  const std::string name = cmd->get<std::string>();
  // Missing or null args become an empty object, so the handlers can look up members without
  // checking the type first.
  json args = json::object();
  if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
    if (!it->is_object()) {
      reply->reject(name + ": args must be an object");
      return;
    }
    args = *it;
  }

  // Command names are tried first, so a command that shared a name with one of the requests below
  // would hide it.
  if (commands::is_command(name)) {
    run_command(shell, name, args, std::move(reply));
  } else if (name == "dialog_open" || name == "dialog_save") {
    show_dialog(shell, name, args, std::move(reply));
  } else if (name == "set_title") {
    set_title(shell, args, *reply);
  } else if (name == "show_saved_file") {
    show_saved_file(shell, args, std::move(reply));
  } else {
    reply->reject("unknown request: " + name);
  }
}

}  // namespace lumaro::shell
