// bridge: the requests the page may send, and nothing else: the five commands, the two file
// dialogs, the window title and showing the saved file. Everything else is rejected with
// plain text.
#pragma once
#include <string_view>
#include "desktop/shell/shell.hpp"

namespace lumaro::shell {

/// Answers one message of the page, {"cmd": name, "args": object}, through `reply`, now or
/// (dialogs, the project site) later from the event loop. A command's CmdError is rejected
/// as its JSON text; an argument that does not decode, as the dispatcher's plain text.
void handle_request(Shell& shell, std::string_view message_json, ReplyPtr reply);

}  // namespace lumaro::shell
