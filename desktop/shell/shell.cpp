/*
 * Stands between the page and the platform backend: public Shell calls are checked here, and only
 * an accepted one reaches its *_impl hook. A refused call returns a Refusal before the hook runs,
 * so its callback is dropped without being called. Messages from the page go the other way,
 * through deliver_request to the stored handler. Order matters for the state kept between calls:
 * remember_saved_file has to come before show_saved_file, and drop_when_loaded before the
 * page_loaded that delivers its path. The free functions turn arguments, drag events and
 * extensions into paths, scripts and glob patterns.
 */
#include "desktop/shell/shell.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>
#include <utility>
#include "engine/text/unicode.hpp"

namespace lumaro::shell {
namespace {

// NUL is valid UTF-8, so it needs its own test; a C string would end at it.
bool is_plain_text(std::string_view text) {
  return text::is_valid_utf8(text) && text.find('\0') == std::string_view::npos;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A name the dialog can offer in its folder: no directory part, nothing that names a folder.
bool is_bare_file_name(std::string_view name) {
  // An empty name passes this test, so check_dialog calls it only for a name that is not empty.
  return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && is_plain_text(name);
}

// The first rule broken decides the Refusal. An empty filter list is accepted, but a filter that
// is present needs a name and at least one extension.
Accepted check_dialog(const DialogRequest& request) {
  for (const auto& filter : request.filters) {
    if (filter.name.empty() || !is_plain_text(filter.name)) {
      return Refusal{"a dialog filter needs a name in UTF-8"};
    }
    if (filter.extensions.empty())
      return Refusal{"the dialog filter \"" + filter.name + "\" has no extension"};
    for (const auto& extension : filter.extensions) {
      bool plain = !extension.empty();
      for (char c : extension) plain = plain && is_ascii_alnum(c);
      if (!plain)
        return Refusal{"a dialog filter's extensions are letters and digits, without the dot"};
    }
  }
  if (request.kind == DialogRequest::Kind::Open && !request.default_name.empty()) {
    return Refusal{"the open dialog takes no default name"};
  }
  if (!request.default_name.empty() && !is_bare_file_name(request.default_name)) {
    return Refusal{"the default name must be a bare file name"};
  }
  return {};
}

// Gives 0 to 15, or -1 for a character that is no hex digit, which callers must test before doing
// arithmetic with it.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "scheme:" at the start, as an address begins; a path never does ("/…", "./…").
bool has_scheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // The first character must be a letter; later ones may also be digits, "+", "-" or ".". So
  // "mailto:x" has a scheme, while "./a:b" fails at its first character and stays a path.
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !(is_ascii_alnum(c) || c == '+' || c == '-' || c == '.')))
      return false;
  }
  return true;
}

bool is_file_address(std::string_view text) {
  if (text.size() < 7) return false;
  std::string scheme(text.substr(0, 7));
  for (char& c : scheme) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return scheme == "file://";
}

// "file:///p" and "file://localhost/p" name the local "/p", with %XX escapes decoded.
std::optional<std::string> file_address_path(std::string_view address) {
  std::string_view rest = address.substr(7);
  // Removes "localhost" but keeps the slash after it, which the next test needs: any other host
  // leaves text that does not start with "/".
  if (rest.starts_with("localhost/")) rest.remove_prefix(9);
  if (!rest.starts_with('/')) return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must lie inside the text: in "/a%4" the "%" is at 2 and the size is 4, so the
    // address is rejected instead of read past its end.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int high = hex_digit(rest[i + 1]);
    const int low = hex_digit(rest[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Each escape gives one byte: "%41" is 4 * 16 + 1 = 65, "A". A non-ASCII letter takes several
    // escapes, so UTF-8 can be checked only on the finished path.
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return path;
}

}  // namespace

std::optional<std::string> start_file(std::span<const std::string> args) {
  bool options = true;
  for (const auto& arg : args) {
    if (options && arg == "--") {
      options = false;
      continue;
    }
    // After "--" this no longer applies, so a file named "-x.vcf" can still be given.
    if (options && arg.starts_with('-')) continue;
    // The first argument to get here settles the result; if it is unusable, later ones are not
    // tried.
    std::optional<std::string> path;
    if (is_file_address(arg)) {
      path = file_address_path(arg);
    } else if (!has_scheme(arg)) {
      path = arg;
    }
    // Runs after decoding, so a "%00" or broken UTF-8 hidden in escapes is caught too.
    if (!path || path->empty() || !is_plain_text(*path)) return std::nullopt;
    std::error_code ec;
    // The error_code overload reports failure without throwing a filesystem error; the path is
    // then returned as it was given.
    const auto absolute = std::filesystem::absolute(*path, ec);
    return ec ? *path : absolute.string();
  }
  return std::nullopt;
}

bool is_own_address(std::string_view uri) {
  return uri.size() > ORIGIN.size() && uri.substr(0, ORIGIN.size()) == ORIGIN &&
         uri[ORIGIN.size()] == '/';
}

std::string_view drag_type(DragKind kind) {
  switch (kind) {
    case DragKind::Enter:
      return "enter";
    case DragKind::Over:
      return "over";
    case DragKind::Leave:
      return "leave";
    case DragKind::Drop:
      return "drop";
  }
  return "leave";
}

std::string drag_event_script(DragKind kind, std::span<const std::string> paths) {
  // ordered_json keeps insertion order, so "type" is written before "paths"; without paths the
  // array is still there, empty.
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
    // The two forms are equal only when the character is not an ASCII letter, so "mp3" gives
    // "*.[mM][pP]3". Other characters are copied unescaped, glob signs included.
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

Accepted Shell::set_title(std::string_view title) {
  if (!is_plain_text(title)) return Refusal{"the title must be UTF-8 text without NUL characters"};
  set_title_impl(std::string(title));
  return {};
}

Accepted Shell::show_dialog(DialogRequest request, std::function<void(DialogAnswer)> done) {
  if (auto checked = check_dialog(request); !checked) return checked;
  show_dialog_impl(std::move(request), std::move(done));
  return {};
}

Accepted Shell::open_uri(std::string_view uri, std::function<void(bool)> done) {
  const bool web = uri.starts_with("https://") || uri.starts_with("http://");
  if (!web || !is_plain_text(uri))
    return Refusal{"only http and https addresses open in the browser"};
  open_uri_impl(std::string(uri), std::move(done));
  return {};
}

// Each call replaces the path before it, so only the latest saved file can be shown.
void Shell::remember_saved_file(std::string path) { saved_file_ = std::move(path); }

Accepted Shell::show_saved_file(std::string_view path, std::function<void(FileShown)> done) {
  if (!saved_file_) return Refusal{"no file has been saved in this session"};
  // Compared as given: the page names the file by the very path it saved it under.
  if (path != *saved_file_) return Refusal{"only the file saved in this session can be shown"};
  std::error_code error;
  // With the error_code overload a failed lookup gives false, so a missing file, an unreadable one
  // or a folder all end in the refusal.
  if (!std::filesystem::is_regular_file(std::filesystem::path(std::string(path)), error)) {
    return Refusal{"the saved file is no longer there"};
  }
  show_file_impl(std::string(path), std::move(done));
  return {};
}

void Shell::deliver_drag(DragKind kind, std::span<const std::string> paths) {
  evaluate_script_impl(drag_event_script(kind, paths));
}

// Holds one path; a second call before the page loads replaces the first.
void Shell::drop_when_loaded(std::string path) { pending_drop_ = std::move(path); }

void Shell::page_loaded() {
  if (!pending_drop_) return;
  const std::string paths[] = {std::move(*pending_drop_)};
  // Moving the string out leaves the optional engaged, so without this reset the next page load
  // would send another drop.
  pending_drop_.reset();
  // A finished load can come while the page's module script, which sets up the drop
  // listener, has yet to run; the document's load event always comes after it.
  evaluate_script_impl("(() => { const drop = () => { " + drag_event_script(DragKind::Drop, paths) +
                       " }; if (document.readyState === \"complete\") drop(); "
                       "else window.addEventListener(\"load\", drop, {once: true}); })();");
}

int Shell::run() { return run_impl(); }

void Shell::deliver_request(std::string_view message_json, ReplyPtr reply) {
  // An empty std::function throws when called, so the request is rejected here instead. Otherwise
  // the handler receives the reply itself and may keep it to answer later.
  if (!handler_) {
    reply->reject("the application takes no requests yet");
    return;
  }
  handler_(message_json, std::move(reply));
}

}  // namespace lumaro::shell
