// args: the JSON argument object of each command, decoded strictly before the command runs.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "engine/error.hpp"
#include "engine/mapping.hpp"
#include "engine/table.hpp"

namespace lumaro::commands {

/// The bridge's own refusal of undecodable arguments: plain text naming the argument and
/// the command. It carries no code; the interface shows its generic message for it.
struct Rejection {
  std::string text;
  friend bool operator==(const Rejection&, const Rejection&) = default;
};

struct InspectArgs {
  std::string path;
  TableOptions options;
};

struct AnalyzeArgs {
  std::string path;
  ColumnMapping mapping;
  TableOptions options;
};

struct ConvertArgs {
  std::string path;
  std::string save_path;
  std::optional<ColumnMapping> mapping;  // null or absent: the guessed mapping
  bool exclude_duplicates = false;
  TableOptions options;
};

struct TemplateArgs {
  std::string save_path;
};

// Each takes the argument object as JSON text and decodes its members in the command's
// order; the first bad one ends the decoding. A member given twice in any object is bad,
// members of other names are ignored.
Result<InspectArgs, Rejection> decode_inspect_args(std::string_view json_text);
Result<AnalyzeArgs, Rejection> decode_analyze_args(std::string_view json_text);
Result<ConvertArgs, Rejection> decode_convert_args(std::string_view json_text);
Result<TemplateArgs, Rejection> decode_template_args(std::string_view json_text);
/// open_project_site takes nothing, but its arguments must still be a JSON object.
Result<void, Rejection> check_no_args(std::string_view json_text);

/// A mapping object on its own (keys decimal column indexes, values the eight field
/// strings), for callers that take it as text; `argument` and `command` word the rejection.
Result<ColumnMapping, Rejection> decode_mapping_text(std::string_view json_text,
                                                     std::string_view argument,
                                                     std::string_view command);

}  // namespace lumaro::commands
