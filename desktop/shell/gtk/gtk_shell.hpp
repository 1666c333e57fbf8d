// gtk_shell: the shell on GTK 3 and WebKitGTK 4.1.
#pragma once
#include <memory>
#include <string>
#include "desktop/shell/shell.hpp"

namespace lumaro::shell {

/// Why the window could not be made.
struct StartFailure {
  std::string text;
};

/// Opens the display, creates the window and starts loading the start page.
Result<std::unique_ptr<Shell>, StartFailure> make_gtk_shell(const Config& config);

}  // namespace lumaro::shell
