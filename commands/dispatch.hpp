// dispatch: one call from the bridge, by command name and argument text, to its reply.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "commands/commands.hpp"

namespace lumaro::commands {

/// What the bridge carries back for one call.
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

/// Decodes the arguments, runs the command and words its reply. A name that is not one of
/// the five gives nothing: the bridge answers it as an unknown command. Keeps no state, so
/// the shell may run open_project_site on its background runtime while the file commands
/// stay on the main thread.
std::optional<Reply> dispatch(std::string_view command, std::string_view args_json,
                              SiteOpener& opener);

}  // namespace lumaro::commands
