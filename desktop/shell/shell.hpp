// shell: the application window with its web view, the native file dialogs, the page's
// bridge and opening addresses in the browser, over whichever platform draws them. The
// public functions check their arguments once, for every backend, then call the backend's
// *_impl hooks; a backend is one folder beside this file (gtk/).
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "desktop/shell/assets.hpp"
#include "engine/error.hpp"

namespace lumaro::shell {

/// The page is served from this scheme and host only; every other address is refused.
inline constexpr std::string_view SCHEME = "lumaro";
inline constexpr std::string_view ORIGIN = "lumaro://app";

/// True for an address under ORIGIN ("lumaro://app/…"), the only place the view may show.
bool is_own_address(std::string_view uri);

struct WindowConfig {
  std::string label;  // "main"
  std::string title;  // shown until the page sets its own
  int width = 0;      // logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::string start_page;  // a path under ORIGIN, without the leading "/": "index.html"
};

/// Everything the shell sets, fixed when the program is built.
struct Config {
  std::string product_name;  // "Lumaro"
  std::string version;
  std::string identifier;  // "ru.lumaro.desktop"; names the web view's storage directory
  WindowConfig window;
  std::span<const Asset> assets;
  std::string content_security_policy;  // sent with every built-in file
};

/// The answer to one request of the page. A backend wraps its platform's reply handle and
/// must answer a request that was never answered when the last reference goes.
class Reply {
 public:
  virtual ~Reply() = default;
  /// `json` is one JSON value; the page's promise resolves with it.
  virtual void resolve(std::string_view json) = 0;
  /// The page's promise rejects with an Error whose message is `message`.
  virtual void reject(std::string_view message) = 0;
};
using ReplyPtr = std::shared_ptr<Reply>;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "vcf"
};

struct DialogRequest {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  std::vector<FileFilter> filters;
  std::string default_name;  // Save only; a bare file name, "" for none
};

struct DialogAnswer {
  enum class Kind { Chosen, Cancelled, Failed };
  Kind kind = Kind::Cancelled;
  std::string text;  // Chosen: the path (UTF-8); Failed: what went wrong
};

enum class DragKind { Enter, Over, Leave, Drop };

/// "enter", "over", "leave", "drop": the event types the page listens for.
std::string_view drag_type(DragKind kind);
/// The script that hands a drag event to the page as the "lumaro-drop" CustomEvent. Each
/// path is a JSON string, so no path can break out of it; invalid UTF-8 becomes U+FFFD.
std::string drag_event_script(DragKind kind, std::span<const std::string> paths);
/// A glob that matches `extension` after a "." in any letter case: "vcf" gives "*.[vV][cC][fF]".
std::string extension_pattern(std::string_view extension);

/// The file a desktop hands over at start ("lumaro FILE", "lumaro file:///…"): the first
/// argument that is not an option ("--" ends the options). A relative path is made absolute
/// and a file address gives its decoded path. Nothing when there is none, or when it is an
/// address of another host or scheme, or not UTF-8 (a drop of such a name is ignored too).
std::optional<std::string> start_file(std::span<const std::string> args);

/// Why a public function refused its request, worded for the page's rejection.
struct Refusal {
  std::string text;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

/// The request was taken, or the Refusal of it.
using Accepted = Result<void, Refusal>;

/// Why the desktop could not show a file, worded for the page's rejection.
struct ShowFailure {
  std::string text;
  friend bool operator==(const ShowFailure&, const ShowFailure&) = default;
};

/// The file was shown, or the ShowFailure.
using FileShown = Result<void, ShowFailure>;

class Shell {
 public:
  using RequestHandler = std::function<void(std::string_view message_json, ReplyPtr reply)>;

  virtual ~Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  /// Every message of the page goes here; without a handler it is rejected.
  void set_request_handler(RequestHandler handler);

  /// The title must be UTF-8 without NUL characters.
  Accepted set_title(std::string_view title);
  /// Shows a native dialog; `done` runs once, later, from the event loop. Filter names must
  /// not be empty, extensions are letters and digits only, and the default name is a bare
  /// file name; a refused request shows nothing and never calls `done`.
  Accepted show_dialog(DialogRequest request, std::function<void(DialogAnswer)> done);
  /// Opens an http or https address in the user's browser without waiting for it; `done`
  /// learns whether the platform could hand it over.
  Accepted open_uri(std::string_view uri, std::function<void(bool)> done);
  /// Remembers `path` as the file this session saved; the one file show_saved_file shows.
  void remember_saved_file(std::string path);
  /// Shows the saved file in the desktop's file manager, or opens its folder where no file
  /// manager answers; `done` runs once, later, with how it went. Any
  /// path but the one remembered, or a file no longer there, is refused.
  Accepted show_saved_file(std::string_view path, std::function<void(FileShown)> done);
  /// Tells the page about a drag over the window.
  void deliver_drag(DragKind kind, std::span<const std::string> paths);
  /// Hands `path` to the page as a dropped file once the page has loaded and run its scripts.
  void drop_when_loaded(std::string path);
  /// Runs the event loop until the window is closed; the process's exit status.
  int run();

 protected:
  Shell() = default;
  /// For backends: one message from the page, as JSON text ("" when it had no JSON form).
  void deliver_request(std::string_view message_json, ReplyPtr reply);
  /// For backends: the page's document has loaded (its scripts may still be starting).
  void page_loaded();

 private:
  virtual void set_title_impl(const std::string& title) = 0;
  virtual void show_dialog_impl(DialogRequest request, std::function<void(DialogAnswer)> done) = 0;
  virtual void open_uri_impl(const std::string& uri, std::function<void(bool)> done) = 0;
  virtual void show_file_impl(const std::string& path, std::function<void(FileShown)> done) = 0;
  virtual void evaluate_script_impl(const std::string& script) = 0;
  virtual int run_impl() = 0;

  RequestHandler handler_;
  std::optional<std::string> pending_drop_;
  std::optional<std::string> saved_file_;
};

}  // namespace lumaro::shell
