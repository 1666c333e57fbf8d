// lumaro-desktop-standin: the parts of a desktop the window talks to over the session bus,
// for the window tests on a private bus. Test tool of the desktop test.
//
//   lumaro-desktop-standin <color-scheme> <file-manager> <log>
//
// <color-scheme> is what the settings portal answers for org.freedesktop.appearance
// color-scheme (0 none, 1 dark, 2 light), or "-" for no portal. <file-manager> is "ok" (a
// file manager that shows the items), "fail" (one that answers with an error) or "-" (none).
// Every ShowItems call appends its first item's address and a newline to <log>. Prints
// "ready" once it owns its names.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* PORTAL_XML =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

constexpr const char* FILE_MANAGER_XML =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/></method>"
    "</interface></node>";

struct Options {
  int color_scheme = -1;
  bool file_manager = false;
  bool file_manager_fails = false;
  std::string log;
  int names_wanted = 0;
  int names_owned = 0;
};

Options options;

void portal_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &space, &key);
  if (g_strcmp0(space, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "no such setting");
    return;
  }
  GVariant* scheme = g_variant_new_uint32(static_cast<guint32>(options.color_scheme));
  // Read wraps the value in one more variant than ReadOne, as the portal does.
  GVariant* value = g_strcmp0(method, "Read") == 0 ? g_variant_new_variant(scheme) : scheme;
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

void file_manager_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  GVariantIter* items = nullptr;
  const gchar* startup = nullptr;
  g_variant_get(parameters, "(as&s)", &items, &startup);
  const gchar* first = nullptr;
  std::string line;
  if (g_variant_iter_next(items, "&s", &first)) line = first;
  g_variant_iter_free(items);
  if (FILE* log = std::fopen(options.log.c_str(), "a")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
  if (options.file_manager_fails) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "the folder cannot be shown");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void serve(GDBusConnection* bus, const char* xml, const char* path,
           GDBusInterfaceMethodCallFunc call) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, path, node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  g_dbus_node_info_unref(node);
}

void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
  static bool served = false;
  if (served) return;
  served = true;
  if (options.color_scheme >= 0)
    serve(bus, PORTAL_XML, "/org/freedesktop/portal/desktop", portal_call);
  if (options.file_manager)
    serve(bus, FILE_MANAGER_XML, "/org/freedesktop/FileManager1", file_manager_call);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  if (++options.names_owned == options.names_wanted) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
}

void on_lost(GDBusConnection*, const gchar* name, gpointer) {
  std::fprintf(stderr, "lumaro-desktop-standin: could not own %s\n", name);
  std::exit(1);
}

void own(const char* name) {
  ++options.names_wanted;
  g_bus_own_name(G_BUS_TYPE_SESSION, name, G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name, on_lost,
                 nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lumaro-desktop-standin <color-scheme|-> <ok|fail|-> <log>\n");
    return 2;
  }
  const std::string scheme = argv[1];
  const std::string manager = argv[2];
  options.color_scheme = scheme == "-" ? -1 : std::atoi(scheme.c_str());
  options.file_manager = manager == "ok" || manager == "fail";
  options.file_manager_fails = manager == "fail";
  options.log = argv[3];
  if (options.color_scheme >= 0) own("org.freedesktop.portal.Desktop");
  if (options.file_manager) own("org.freedesktop.FileManager1");
  if (options.names_wanted == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
