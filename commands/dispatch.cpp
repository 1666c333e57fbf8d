#include "commands/dispatch.hpp"

#include <array>
#include "commands/args.hpp"

namespace lumaro::commands {
namespace {

constexpr std::array<std::string_view, 5> COMMANDS = {
    "inspect_file", "analyze_file", "convert_and_save", "save_template", "open_project_site"};

template <class T>
Reply reply_of(const CmdResult<T>& result) {
  if (!result) return Reply{Reply::Kind::CommandError, to_json(result.error())};
  return Reply{Reply::Kind::Resolved, to_json(*result)};
}

Reply rejected(const Rejection& rejection) { return Reply{Reply::Kind::Rejected, rejection.text}; }

}  // namespace

bool is_command(std::string_view name) {
  for (auto command : COMMANDS) {
    if (command == name) return true;
  }
  return false;
}

std::optional<Reply> dispatch(std::string_view command, std::string_view args_json, SiteOpener& opener) {
  if (command == "inspect_file") {
    auto args = decode_inspect_args(args_json);
    if (auto* r = std::get_if<Rejection>(&args)) return rejected(*r);
    const auto& a = std::get<InspectArgs>(args);
    return reply_of(inspect_file(a.path, a.options));
  }
  if (command == "analyze_file") {
    auto args = decode_analyze_args(args_json);
    if (auto* r = std::get_if<Rejection>(&args)) return rejected(*r);
    const auto& a = std::get<AnalyzeArgs>(args);
    return reply_of(analyze_file(a.path, a.mapping, a.options));
  }
  if (command == "convert_and_save") {
    auto args = decode_convert_args(args_json);
    if (auto* r = std::get_if<Rejection>(&args)) return rejected(*r);
    const auto& a = std::get<ConvertArgs>(args);
    return reply_of(convert_and_save(a.path, a.save_path, a.mapping, a.exclude_duplicates, a.options));
  }
  if (command == "save_template") {
    auto args = decode_template_args(args_json);
    if (auto* r = std::get_if<Rejection>(&args)) return rejected(*r);
    return reply_of(save_template(std::get<TemplateArgs>(args).save_path));
  }
  if (command == "open_project_site") {
    if (auto r = check_no_args(args_json)) return rejected(*r);
    // Both outcomes carry JSON null; only the kind tells them apart.
    if (open_project_site(opener)) return Reply{Reply::Kind::Resolved, "null"};
    return Reply{Reply::Kind::CommandError, "null"};
  }
  return std::nullopt;
}

}  // namespace lumaro::commands
