// run: builds the application's configuration, starts the window shell with the command
// dispatcher behind its bridge, and runs it until the window is closed.
#pragma once
#include "desktop/shell/shell.hpp"

namespace lumaro {

/// The settings of the window, the built-in page and its security policy.
shell::Config application_config();

/// The process's exit status; a start-up failure is reported on standard error.
int run();

}  // namespace lumaro
