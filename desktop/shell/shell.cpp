#include "desktop/shell/shell.hpp"

#include <nlohmann/json.hpp>

#include <utility>
#include "engine/text/unicode.hpp"

namespace lumaro::shell {
namespace {

bool is_plain_text(std::string_view text) {
  return text::is_valid_utf8(text) && text.find('\0') == std::string_view::npos;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A name the dialog can offer in its folder: no directory part, nothing that names a folder.
bool is_bare_file_name(std::string_view name) {
  return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && is_plain_text(name);
}

Refusal check_dialog(const DialogRequest& request) {
  for (const auto& filter : request.filters) {
    if (filter.name.empty() || !is_plain_text(filter.name)) {
      return "a dialog filter needs a name in UTF-8";
    }
    if (filter.extensions.empty()) return "the dialog filter \"" + filter.name + "\" has no extension";
    for (const auto& extension : filter.extensions) {
      bool plain = !extension.empty();
      for (char c : extension) plain = plain && is_ascii_alnum(c);
      if (!plain) return "a dialog filter's extensions are letters and digits, without the dot";
    }
  }
  if (request.kind == DialogRequest::Kind::Open && !request.default_name.empty()) {
    return "the open dialog takes no default name";
  }
  if (!request.default_name.empty() && !is_bare_file_name(request.default_name)) {
    return "the default name must be a bare file name";
  }
  return std::nullopt;
}

}  // namespace

bool is_own_address(std::string_view uri) {
  return uri.size() > ORIGIN.size() && uri.substr(0, ORIGIN.size()) == ORIGIN && uri[ORIGIN.size()] == '/';
}

std::string_view drag_type(DragKind kind) {
  switch (kind) {
    case DragKind::Enter: return "enter";
    case DragKind::Over: return "over";
    case DragKind::Leave: return "leave";
    case DragKind::Drop: return "drop";
  }
  return "leave";
}

std::string drag_event_script(DragKind kind, std::span<const std::string> paths) {
  nlohmann::ordered_json detail = {{"type", drag_type(kind)}, {"paths", nlohmann::json::array()}};
  for (const auto& path : paths) detail["paths"].push_back(path);
  // JSON is a JavaScript expression; every quote, backslash and control character in a path
  // arrives escaped.
  const std::string json = detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "window.dispatchEvent(new CustomEvent(\"lumaro-drop\", {detail: " + json + "}));";
}

std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

void Shell::set_request_handler(RequestHandler handler) { handler_ = std::move(handler); }

Refusal Shell::set_title(std::string_view title) {
  if (!is_plain_text(title)) return "the title must be UTF-8 text without NUL characters";
  set_title_impl(std::string(title));
  return std::nullopt;
}

Refusal Shell::show_dialog(DialogRequest request, std::function<void(DialogAnswer)> done) {
  if (auto refusal = check_dialog(request)) return refusal;
  show_dialog_impl(std::move(request), std::move(done));
  return std::nullopt;
}

Refusal Shell::open_uri(std::string_view uri, std::function<void(bool)> done) {
  const bool web = uri.starts_with("https://") || uri.starts_with("http://");
  if (!web || !is_plain_text(uri)) return "only http and https addresses open in the browser";
  open_uri_impl(std::string(uri), std::move(done));
  return std::nullopt;
}

void Shell::deliver_drag(DragKind kind, std::span<const std::string> paths) {
  evaluate_script_impl(drag_event_script(kind, paths));
}

int Shell::run() { return run_impl(); }

void Shell::deliver_request(std::string_view message_json, ReplyPtr reply) {
  if (!handler_) {
    reply->reject("the application takes no requests yet");
    return;
  }
  handler_(message_json, std::move(reply));
}

}  // namespace lumaro::shell
