// run: builds the application's configuration, starts the window shell with the command
// dispatcher behind its bridge, and runs it until the window is closed.
#pragma once

namespace lumaro {

/// The process's exit status; a start-up failure is reported on standard error. The only
/// argument read is a file handed over by the desktop ("Open with"), taken as a drop.
int run(int argc, char** argv);

}  // namespace lumaro
