#include "desktop/shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace lumaro::shell {
namespace {

constexpr const char* HANDLER_NAME = "lumaro";
constexpr const char* URI_LIST = "text/uri-list";

// Owns one string that GLib allocated.
struct OwnedText {
  char* text = nullptr;
  explicit OwnedText(char* t) : text(t) {}
  ~OwnedText() { g_free(text); }
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
};

// The page's promise for one message. WebKit resolves it with undefined when a reply is
// dropped unanswered, so a request that nobody answered is rejected here instead.
class ScriptReply final : public Reply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReply() override {
    if (!answered_)
      webkit_script_message_reply_return_error_message(reply_, "the request was not answered");
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  void resolve(std::string_view json) override {
    if (answered_) return;
    JSCValue* value = jsc_value_new_from_json(context_, std::string(json).c_str());
    if (!value) {
      reject("the reply is not JSON");
      return;
    }
    answered_ = true;
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

  void reject(std::string_view message) override {
    if (answered_) return;
    answered_ = true;
    webkit_script_message_reply_return_error_message(reply_, std::string(message).c_str());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

// A path handed to the page must be UTF-8; the file system may hold other names.
std::optional<std::string> utf8_path(const char* filename) {
  if (!filename || !g_utf8_validate(filename, -1, nullptr)) return std::nullopt;
  return std::string(filename);
}

class GtkShell final : public Shell {
 public:
  explicit GtkShell(const Config& config) : config_(config) {}
  ~GtkShell() override;

  void build();

 private:
  void set_title_impl(const std::string& title) override;
  void show_dialog_impl(DialogRequest request, std::function<void(DialogAnswer)> done) override;
  void open_uri_impl(const std::string& uri, std::function<void(bool)> done) override;
  void show_file_impl(const std::string& path, std::function<void(FileShown)> done) override;
  void evaluate_script_impl(const std::string& script) override;
  int run_impl() override;

  WebKitWebContext* make_context();
  void connect_drops();
  void serve(WebKitURISchemeRequest* request);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time,
                                 gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext* drag, guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time,
                               gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data,
                           guint, guint time, gpointer self);
#ifdef LUMARO_TESTABLE
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
#endif

  Config config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GdkDragContext* drag_ = nullptr;  // the outside drag now over the window, if any
};

GtkShell::~GtkShell() {
  if (window_) gtk_widget_destroy(window_);
}

WebKitWebContext* GtkShell::make_context() {
  // The page's local storage (its language choice) lives under the user's data directory;
  // the application itself writes nothing there.
  OwnedText data_dir(g_build_filename(g_get_user_data_dir(), config_.identifier.c_str(), nullptr));
  OwnedText cache_dir(
      g_build_filename(g_get_user_cache_dir(), config_.identifier.c_str(), nullptr));
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.text, "base-cache-directory", cache_dir.text, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Every file comes from memory; there is nothing worth caching.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(context, std::string(SCHEME).c_str(), on_scheme_request,
                                         this, nullptr);
  // Secure, so the page is a secure context; CORS-enabled, so its module script (loaded with
  // crossorigin) is allowed. Registered as "local" the module script would not load.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(SCHEME).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(SCHEME).c_str());

#ifdef LUMARO_TESTABLE
  // The test build lets WebKitWebDriver drive the window; the shipped build never does.
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
#endif
  return context;
}

void GtkShell::build() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, config_.window.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), config_.window.title.c_str());
  // The installed icon theme entry, for window managers that do not go by the desktop entry.
  gtk_window_set_icon_name(GTK_WINDOW(window_), config_.identifier.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config_.window.width, config_.window.height);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkShell*>(self)->window_ = nullptr;
                     static_cast<GtkShell*>(self)->view_ = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);

  WebKitWebContext* context = make_context();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::lumaro", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, HANDLER_NAME,
                                                                         nullptr);

  WebKitSettings* settings = webkit_settings_new();
#ifdef LUMARO_TESTABLE
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  constexpr gboolean automated = TRUE;
#else
  constexpr gboolean automated = FALSE;
#endif
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, "settings", settings,
                                       "is-controlled-by-automation", automated, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  // The minimum window size is the view's size request.
  gtk_widget_set_size_request(GTK_WIDGET(view_), config_.window.min_width,
                              config_.window.min_height);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
#ifdef LUMARO_TESTABLE
  // The driver ends its session by closing the view.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
#endif
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  connect_drops();

  const std::string start = std::string(ORIGIN) + "/" + config_.window.start_page;
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

// A finished load of the page lets the shell hand over the file given at start.
void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkShell*>(self)->page_loaded();
}

// Files dropped from outside reach the page as paths. WebKit's own drop handling would hand
// the page a file it cannot read and navigate to it, so the view is no drop site at all:
// the window is, for text/uri-list only, and drags that start inside the window are refused.
void GtkShell::connect_drops() {
  gtk_drag_dest_unset(GTK_WIDGET(view_));
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, gdk_atom_intern_static_string(URI_LIST), GTK_TARGET_OTHER_APP, 0);
  gtk_drag_dest_set(
      window_, static_cast<GtkDestDefaults>(0), nullptr, 0,
      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  gtk_drag_dest_set_target_list(window_, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(window_, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(window_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(window_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(window_, "drag-data-received", G_CALLBACK(on_drag_data), this);
}

bool offers_files_from_outside(GtkWidget* widget, GdkDragContext* drag) {
  if (gtk_drag_get_source_widget(drag) != nullptr) return false;
  return gtk_drag_dest_find_target(widget, drag, nullptr) ==
         gdk_atom_intern_static_string(URI_LIST);
}

gboolean GtkShell::on_drag_motion(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time,
                                  gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  if (!offers_files_from_outside(widget, drag)) {
    gdk_drag_status(drag, static_cast<GdkDragAction>(0), time);
    return TRUE;
  }
  const GdkDragAction offered = gdk_drag_context_get_actions(drag);
  gdk_drag_status(
      drag,
      (offered & GDK_ACTION_COPY) ? GDK_ACTION_COPY : gdk_drag_context_get_suggested_action(drag),
      time);
  const DragKind kind = shell.drag_ == drag ? DragKind::Over : DragKind::Enter;
  shell.drag_ = drag;
  shell.deliver_drag(kind, {});
  return TRUE;
}

void GtkShell::on_drag_leave(GtkWidget*, GdkDragContext* drag, guint, gpointer self) {
  // GTK sends a leave before every drop as well; the page treats both alike.
  auto& shell = *static_cast<GtkShell*>(self);
  if (shell.drag_ != drag) return;
  shell.drag_ = nullptr;
  shell.deliver_drag(DragKind::Leave, {});
}

gboolean GtkShell::on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint, gint, guint time,
                                gpointer) {
  if (!offers_files_from_outside(widget, drag)) {
    gtk_drag_finish(drag, FALSE, FALSE, time);
    return TRUE;
  }
  gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string(URI_LIST), time);
  return TRUE;
}

void GtkShell::on_drag_data(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data,
                            guint, guint time, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) {
      // Only local files have a path; other addresses are left out.
      OwnedText filename(g_filename_from_uri(*uri, nullptr, nullptr));
      if (!filename.text) continue;
      if (auto path = utf8_path(filename.text)) {
        paths.push_back(std::move(*path));
      } else {
        // The page cannot name this file; its lookalike fails to read with "io".
        OwnedText shown(g_utf8_make_valid(filename.text, -1));
        paths.emplace_back(shown.text);
      }
    }
    g_strfreev(uris);
  }
  shell.deliver_drag(DragKind::Drop, paths);
  gtk_drag_finish(drag, !paths.empty(), FALSE, time);
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // The view shows the built-in page and nothing else, in any frame.
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && is_own_address(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Links with target _blank and window.open: the project site opens through its command.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkShell*>(self)->serve(request);
}

void GtkShell::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset =
      (uri && path && is_own_address(uri)) ? find_asset(config_.assets, path) : nullptr;
  if (!asset) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the application", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto bytes = inflate_asset(*asset);
  if (!bytes) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "the built-in %s is damaged", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* owned = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // Once headers are set WebKit takes the type from them, not from set_content_type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(asset->mime_type).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              config_.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  auto answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
  // Only our own page is answered; the view shows nothing else, and this keeps it so.
  const char* shown = shell.view_ ? webkit_web_view_get_uri(shell.view_) : nullptr;
  if (!shown || !is_own_address(shown)) {
    answer->reject("requests are taken from the application's page only");
    return TRUE;
  }
  OwnedText json(jsc_value_to_json(value, 0));
  shell.deliver_request(json.text ? json.text : "", std::move(answer));
  return TRUE;
}

void GtkShell::set_title_impl(const std::string& title) {
  if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

struct PendingDialog {
  GtkFileChooserNative* dialog;
  std::function<void(DialogAnswer)> done;
};

// What the page learns of a chosen file: its path, which must be UTF-8 to be named there.
DialogAnswer chosen(const char* filename) {
  if (!filename) return {DialogAnswer::Kind::Failed, "the chosen file is not on this computer"};
  if (auto path = utf8_path(filename)) return {DialogAnswer::Kind::Chosen, std::move(*path)};
  return {DialogAnswer::Kind::Failed, "the chosen path is not valid UTF-8"};
}

void finish_dialog(PendingDialog* pending, DialogAnswer answer) {
  auto done = std::move(pending->done);
  g_object_unref(pending->dialog);
  delete pending;
  done(std::move(answer));
}

#ifdef LUMARO_TESTABLE
// The test build's stand-in for a person at the dialog: the file named by
// LUMARO_TEST_DIALOG_ANSWERS holds the answer ("cancel", or the chosen path), read when the
// dialog opens; without the file the real dialog shows. The dialog as configured is printed
// so the test can check it.
bool answer_from_test(PendingDialog* pending) {
  const char* answers = std::getenv("LUMARO_TEST_DIALOG_ANSWERS");
  if (!answers || !g_file_test(answers, G_FILE_TEST_IS_REGULAR)) return false;
  std::ifstream in(answers);
  std::string answer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();

  GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog);
  const bool save = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
  OwnedText name(save ? gtk_file_chooser_get_current_name(chooser) : nullptr);
  std::string filters;
  GSList* list = gtk_file_chooser_list_filters(chooser);
  for (GSList* item = list; item; item = item->next) {
    GVariant* variant = gtk_file_filter_to_gvariant(GTK_FILE_FILTER(item->data));
    OwnedText text(g_variant_print(variant, FALSE));
    g_variant_unref(variant);
    filters += text.text;
    filters += ';';
  }
  g_slist_free(list);
  std::fprintf(stderr, "lumaro-test: dialog %s name=%s multiple=%d filters=%s\n",
               save ? "save" : "open", name.text ? name.text : "",
               gtk_file_chooser_get_select_multiple(chooser) ? 1 : 0, filters.c_str());
  std::fflush(stderr);

  struct Later {
    PendingDialog* pending;
    DialogAnswer answer;
  };
  DialogAnswer given = answer == "cancel" ? DialogAnswer{} : chosen(answer.c_str());
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* later = static_cast<Later*>(data);
        finish_dialog(later->pending, std::move(later->answer));
        delete later;
        return G_SOURCE_REMOVE;
      },
      new Later{pending, std::move(given)});
  return true;
}
#endif

void GtkShell::show_dialog_impl(DialogRequest request, std::function<void(DialogAnswer)> done) {
  const bool save = request.kind == DialogRequest::Kind::Save;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, window_ ? GTK_WINDOW(window_) : nullptr,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (const auto& filter : request.filters) {
    GtkFileFilter* named = gtk_file_filter_new();
    gtk_file_filter_set_name(named, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(named, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, named);
  }
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.default_name.empty())
      gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
  }

  auto* pending = new PendingDialog{dialog, std::move(done)};
#ifdef LUMARO_TESTABLE
  if (answer_from_test(pending)) return;
#endif
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* shown, gint response, gpointer data) {
                     if (response != GTK_RESPONSE_ACCEPT) {
                       finish_dialog(static_cast<PendingDialog*>(data), DialogAnswer{});
                       return;
                     }
                     OwnedText filename(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(shown)));
                     finish_dialog(static_cast<PendingDialog*>(data), chosen(filename.text));
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::open_uri_impl(const std::string& uri, std::function<void(bool)> done) {
  // The asynchronous launcher reports a failure to start the browser; gtk_show_uri_on_window
  // would report success even when nothing opened.
  GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gdk_display_get_default());
  auto* pending = new std::function<void(bool)>(std::move(done));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), G_APP_LAUNCH_CONTEXT(launch), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* callback = static_cast<std::function<void(bool)>*>(data);
        GError* error = nullptr;
        const bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
        if (error) g_error_free(error);
        (*callback)(launched);
        delete callback;
      },
      pending);
  g_object_unref(launch);
}

// The file manager's ShowItems call names the file by its address; where no file manager is
// on the session bus (or no bus at all), the folder opens in whatever handles folders.
constexpr const char* FILE_MANAGER_NAME = "org.freedesktop.FileManager1";
constexpr const char* FILE_MANAGER_PATH = "/org/freedesktop/FileManager1";
// A file manager started by the call may take a while to answer.
constexpr int BUS_CALL_TIMEOUT_MS = 10'000;

struct PendingShow {
  std::string path;
  std::function<void(FileShown)> done;
};

// No file manager answered: nobody owns or can start the name, or it never replied.
bool nobody_answered(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

void open_folder_of(PendingShow* pending) {
  OwnedText folder(g_path_get_dirname(pending->path.c_str()));
  OwnedText uri(g_filename_to_uri(folder.text, nullptr, nullptr));
  if (!uri.text) {
    auto done = std::move(pending->done);
    delete pending;
    done(ShowFailure{"the folder has no address"});
    return;
  }
  GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gdk_display_get_default());
  g_app_info_launch_default_for_uri_async(
      uri.text, G_APP_LAUNCH_CONTEXT(launch), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* later = static_cast<PendingShow*>(data);
        GError* failed = nullptr;
        const bool launched = g_app_info_launch_default_for_uri_finish(result, &failed);
        FileShown shown;
        if (!launched)
          shown = ShowFailure{std::string("no file manager could open the folder: ") +
                              (failed ? failed->message : "")};
        if (failed) g_error_free(failed);
        auto finish = std::move(later->done);
        delete later;
        finish(std::move(shown));
      },
      pending);
  g_object_unref(launch);
}

void GtkShell::show_file_impl(const std::string& path, std::function<void(FileShown)> done) {
  auto* pending = new PendingShow{path, std::move(done)};
  OwnedText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  GError* error = nullptr;
  GDBusConnection* bus = uri.text ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr;
  if (error) g_error_free(error);
  if (!bus) {
    open_folder_of(pending);
    return;
  }
  const char* items[] = {uri.text, nullptr};
  g_dbus_connection_call(
      bus, FILE_MANAGER_NAME, FILE_MANAGER_PATH, FILE_MANAGER_NAME, "ShowItems",
      g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, BUS_CALL_TIMEOUT_MS,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* later = static_cast<PendingShow*>(data);
        GError* failed = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failed);
        if (reply) g_variant_unref(reply);
        if (failed && nobody_answered(failed)) {
          g_error_free(failed);
          open_folder_of(later);
          return;
        }
        // A file manager that answered with a failure is reported; nothing else is tried.
        FileShown shown;
        if (failed) {
          shown = ShowFailure{std::string("the file manager failed: ") + failed->message};
          g_error_free(failed);
        }
        auto finish = std::move(later->done);
        delete later;
        finish(std::move(shown));
      },
      pending);
  g_object_unref(bus);
}

void GtkShell::evaluate_script_impl(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

int GtkShell::run_impl() {
  if (window_) gtk_main();
  return 0;
}

#ifdef LUMARO_TESTABLE
void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "lumaro");
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(static_cast<GtkShell*>(self)->config_.version.c_str(), "%u.%u.%u", &major, &minor,
              &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver's browsing context is the application's own view.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                     return static_cast<GtkShell*>(data)->view_;
                   }),
                   self);
}
#endif

// The desktop's light or dark preference, as the settings portal holds it, becomes GTK's
// preference for a dark theme, which is what WebKitGTK answers the page's
// prefers-color-scheme from. Without a portal the GTK theme's own preference stays.
constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* PORTAL_SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";

// Takes `value`, a reference to the colour scheme however many variants deep portals wrap it:
// 1 prefers dark, 2 prefers light, 0 (or anything else) states no preference, and then the
// GTK theme's own preference, as it was at start, holds.
void apply_color_scheme(GVariant* value) {
  static const gboolean theme_prefers_dark = [] {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
  }();
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (!value) return;
  const guint32 scheme =
      g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
  g_variant_unref(value);
  const gboolean dark = scheme == 1 ? TRUE : scheme == 2 ? FALSE : theme_prefers_dark;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (g_strcmp0(space, APPEARANCE) == 0 && g_strcmp0(key, COLOR_SCHEME) == 0) {
    apply_color_scheme(value);
  } else {
    g_variant_unref(value);
  }
}

void follow_desktop_color_scheme() {
  // The shell lives as long as the process, so the bus and the subscription are never let go.
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (!bus) return;
        g_dbus_connection_signal_subscribe(bus, PORTAL_NAME, PORTAL_SETTINGS, "SettingChanged",
                                           PORTAL_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                           on_setting_changed, nullptr, nullptr);
        g_dbus_connection_call(
            bus, PORTAL_NAME, PORTAL_PATH, PORTAL_SETTINGS, "Read",
            g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, BUS_CALL_TIMEOUT_MS, nullptr,
            [](GObject* source, GAsyncResult* answer, gpointer) {
              GVariant* reply =
                  g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), answer, nullptr);
              if (!reply) return;
              GVariant* value = nullptr;
              g_variant_get(reply, "(v)", &value);
              g_variant_unref(reply);
              apply_color_scheme(value);
            },
            nullptr);
      },
      nullptr);
}

}  // namespace

Result<std::unique_ptr<Shell>, StartFailure> make_gtk_shell(const Config& config) {
  // Before GTK starts: it names the window's class after the program.
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return StartFailure{"cannot open the display"};
  follow_desktop_color_scheme();
  auto shell = std::make_unique<GtkShell>(config);
  shell->build();
  return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace lumaro::shell
