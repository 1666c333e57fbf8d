// gtk_shell: the shell on GTK 3 and WebKitGTK 4.1.
#pragma once
#include <memory>
#include <string>
#include "desktop/shell/shell.hpp"

namespace lumaro::shell {

struct GtkStart {
  std::unique_ptr<Shell> shell;  // null when the window could not be made
  std::string error;
};

/// Opens the display, creates the window and starts loading the start page.
GtkStart make_gtk_shell(const Config& config);

}  // namespace lumaro::shell
