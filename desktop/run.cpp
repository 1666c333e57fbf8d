#include "desktop/run.hpp"

#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>
#include "desktop/shell/assets.hpp"
#include "desktop/shell/bridge.hpp"
#include "desktop/shell/gtk/gtk_shell.hpp"
#include "desktop/shell/shell.hpp"
#include "lumaro/version.hpp"

namespace lumaro {
namespace {

constexpr std::size_t CONFIG_THREAD_STACK = 8u << 20;

// The bridge is a script message handler, not a network channel, so the page may connect
// nowhere; it injects no script of its own either, so scripts come from the page's files.
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; connect-src 'none'; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self'";

int fatal(const std::string& message) {
  std::fprintf(stderr, "lumaro: %s\n", message.c_str());
  return 1;
}

// The settings of the window, the built-in page and its security policy.
shell::Config application_config() {
  shell::Config config;
  config.product_name = "Lumaro";
  config.version = VERSION;
  config.identifier = "ru.lumaro.desktop";
  config.window.label = "main";
  config.window.title = "Lumaro — конвертер контактов";
  config.window.width = 900;
  config.window.height = 680;
  config.window.min_width = 510;
  config.window.min_height = 480;
  config.window.start_page = "index.html";
  config.assets = shell::embedded_assets();
  config.content_security_policy = CONTENT_SECURITY_POLICY;
  return config;
}

// Why the configuration of the window could not be built.
struct ConfigFailure {
  std::string text;
};

using BuiltConfig = Result<shell::Config, ConfigFailure>;

// The thread's result: a BuiltConfig the joining thread owns.
void* build_config(void*) {
  try {
    return new BuiltConfig(application_config());
  } catch (const std::exception& e) {
    return new BuiltConfig(ConfigFailure{e.what()});
  }
}

}  // namespace

int run(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto start_file = shell::start_file(args);

  // The configuration is built on a short-lived thread with a stack of its own.
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0) return fatal("unable to create thread with 8MiB stack");
  const bool started = pthread_attr_setstacksize(&attributes, CONFIG_THREAD_STACK) == 0 &&
                       pthread_create(&thread, &attributes, build_config, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return fatal("unable to create thread with 8MiB stack");
  void* built = nullptr;
  pthread_join(thread, &built);
  const std::unique_ptr<BuiltConfig> config(static_cast<BuiltConfig*>(built));
  if (!*config)
    return fatal("building the application configuration failed: " + config->error().text);

  auto start = shell::make_gtk_shell(**config);
  if (!start)
    return fatal("error while running the Lumaro desktop application: " + start.error().text);
  shell::Shell& window = **start;
  window.set_request_handler([&window](std::string_view message, shell::ReplyPtr reply) {
    shell::handle_request(window, message, std::move(reply));
  });
  if (start_file) window.drop_when_loaded(*start_file);
  return window.run();
}

}  // namespace lumaro
