// dispatch: one call, by command name and argument text, to its reply; the bridge, the
// command line's `call` and the tests all go through it.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include "commands/commands.hpp"

namespace lumaro::commands {

/// What the caller carries back for one call.
struct Reply {
  enum class Kind {
    Resolved,      // body: the result as JSON (null for open_project_site)
    CommandError,  // body: the rejection value as JSON: a CmdError object, or null when
                   // open_project_site could not start the browser
    Rejected,      // body: plain text; the arguments did not decode and nothing ran
  };
  Kind kind;
  std::string body;
  friend bool operator==(const Reply&, const Reply&) = default;
};

/// "inspect_file", "analyze_file", "convert_and_save", "save_template", "open_project_site";
/// compared exactly.
bool is_command(std::string_view name);

/// Decodes the arguments, runs the command and calls `answer` once with its reply: before
/// returning, except for open_project_site, which answers when `opener` does. False, and no
/// answer, for a name that is not one of the five: the caller answers it as unknown. Keeps
/// no state, so the shell may run open_project_site on its background runtime while the file
/// commands stay on the main thread.
bool dispatch(std::string_view command, std::string_view args_json, SiteOpener& opener,
              std::function<void(Reply)> answer);

/// The same for an opener that answers before it returns (the command line's, the tests'):
/// the reply, or nothing for a name that is not a command.
std::optional<Reply> dispatch_now(std::string_view command, std::string_view args_json,
                                  SiteOpener& opener);

}  // namespace lumaro::commands
