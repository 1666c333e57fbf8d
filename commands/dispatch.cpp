/*
 * Turns a command name and its argument text into a reply through a constant table. dispatch looks
 * the name up and calls that entry's function, which decodes the text, runs the command and hands
 * a Reply to the answer callback: Rejected when decoding fails, CommandError or Resolved by the
 * command's own outcome. The file commands answer before they return, while opening the site
 * answers when the opener calls back. This code keeps nothing between calls.
 */
#include "commands/dispatch.hpp"

#include <utility>
#include "commands/args.hpp"

namespace lumaro::commands {
namespace {

using Answer = std::function<void(Reply)>;

// The overload of to_json is chosen by T at compile time, so a result type that a command returns
// needs one, as CmdError does.
template <class T>
Reply reply_of(const CmdResult<T>& result) {
  if (!result) return Reply{Reply::Kind::CommandError, to_json(result.error())};
  return Reply{Reply::Kind::Resolved, to_json(*result)};
}

// open_project_site takes no members, only an object.
struct NoArgs {};

Result<NoArgs, Rejection> decode_no_args(std::string_view json_text) {
  if (auto checked = check_no_args(json_text); !checked) return std::move(checked).error();
  return NoArgs{};
}

void run_inspect(const InspectArgs& a, SiteOpener&, const Answer& answer) {
  answer(reply_of(inspect_file(a.path, a.options)));
}

void run_analyze(const AnalyzeArgs& a, SiteOpener&, const Answer& answer) {
  answer(reply_of(analyze_file(a.path, a.mapping, a.options)));
}

void run_convert(const ConvertArgs& a, SiteOpener&, const Answer& answer) {
  answer(
      reply_of(convert_and_save(a.path, a.save_path, a.mapping, a.exclude_duplicates, a.options)));
}

void run_template(const TemplateArgs& a, SiteOpener&, const Answer& answer) {
  answer(reply_of(save_template(a.save_path)));
}

// The callback holds its own copy of `answer`, since the opener may call it after dispatch has
// returned and the referenced function object is gone.
void run_open_site(const NoArgs&, SiteOpener& opener, const Answer& answer) {
  // Both outcomes carry JSON null; only the kind tells them apart.
  open_project_site(opener, [answer](bool launched) {
    answer(Reply{launched ? Reply::Kind::Resolved : Reply::Kind::CommandError, "null"});
  });
}

// Decodes with `Decode`; a rejection is the answer and nothing runs. Otherwise `Body` runs.
template <auto Decode, auto Body>
void decode_then_run(std::string_view args_json, SiteOpener& opener, const Answer& answer) {
  auto args = Decode(args_json);
  if (!args) return answer(Reply{Reply::Kind::Rejected, std::move(args).error().text});
  Body(*args, opener, answer);
}

struct Command {
  std::string_view name;
  void (*run)(std::string_view args_json, SiteOpener& opener, const Answer& answer);
};

// dispatch and is_command both look names up here, so a command added to the table is known to
// both.
constexpr Command COMMANDS[] = {
    {"inspect_file", decode_then_run<decode_inspect_args, run_inspect>},
    {"analyze_file", decode_then_run<decode_analyze_args, run_analyze>},
    {"convert_and_save", decode_then_run<decode_convert_args, run_convert>},
    {"save_template", decode_then_run<decode_template_args, run_template>},
    {"open_project_site", decode_then_run<decode_no_args, run_open_site>},
};

const Command* find_command(std::string_view name) {
  for (const auto& command : COMMANDS) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

bool dispatch(std::string_view command, std::string_view args_json, SiteOpener& opener,
              std::function<void(Reply)> answer) {
  const Command* found = find_command(command);
  if (found == nullptr) return false;
  found->run(args_json, opener, answer);
  return true;
}

std::optional<Reply> dispatch_now(std::string_view command, std::string_view args_json,
                                  SiteOpener& opener) {
  std::optional<Reply> reply;
  // The callback writes to a local through a reference, so the opener must answer before it
  // returns. An unknown name leaves `reply` empty.
  dispatch(command, args_json, opener, [&reply](Reply r) { reply = std::move(r); });
  return reply;
}

}  // namespace lumaro::commands
