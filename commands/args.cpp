#include "commands/args.hpp"

#include <charconv>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace lumaro::commands {
namespace {

using nlohmann::json;

// The parsed argument object, and the top-level members whose text repeats a member name
// somewhere inside (or that are repeated themselves). The parser keeps only the last of a
// repeated member, so repeats have to be caught while parsing.
struct ParsedArgs {
  json object;
  std::set<std::string> repeated;
};

// With `whole_as`, the text is the value of that one member rather than the whole object.
Result<ParsedArgs, Rejection> parse_object(std::string_view text, std::string_view command,
                                           std::optional<std::string> whole_as = std::nullopt) {
  ParsedArgs parsed;
  std::vector<std::set<std::string>> open_objects;
  std::string top_member;
  json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& value) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key: {
        const auto& name = value.get_ref<const std::string&>();
        if (depth == 1) top_member = name;
        if (!open_objects.empty() && !open_objects.back().insert(name).second) {
          parsed.repeated.insert(whole_as ? *whole_as : top_member);
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    parsed.object = json::parse(text.begin(), text.end(), watch);
  } catch (const json::exception& e) {
    if (whole_as) {
      return Rejection{"invalid args `" + *whole_as + "` for command `" + std::string(command) +
                       "`: not valid JSON (" + e.what() + ")"};
    }
    return Rejection{"invalid args for command `" + std::string(command) + "`: not valid JSON (" +
                     e.what() + ")"};
  }
  if (whole_as) {
    json wrapper = json::object();
    wrapper[*whole_as] = std::move(parsed.object);
    parsed.object = std::move(wrapper);
    return parsed;
  }
  if (!parsed.object.is_object()) {
    return Rejection{"invalid args for command `" + std::string(command) +
                     "`: expected a JSON object, found " + parsed.object.type_name()};
  }
  return parsed;
}

// Reads members in the order the caller asks for them; the first failure is the answer.
class Reader {
 public:
  Reader(std::string_view command, const ParsedArgs& args) : command_(command), args_(args) {}

  Rejection reject(std::string_view key, std::string_view why) const {
    return Rejection{"invalid args `" + std::string(key) + "` for command `" + command_ +
                     "`: " + std::string(why)};
  }

  // The member, or nothing when absent; a repeated member is rejected here.
  Result<const json*, Rejection> member(std::string_view key) const {
    const std::string name(key);
    if (args_.repeated.count(name) != 0) return reject(key, "a member is given twice");
    auto it = args_.object.find(name);
    if (it == args_.object.end()) return static_cast<const json*>(nullptr);
    return &*it;
  }

  Result<void, Rejection> string(std::string_view key, std::string& out) const {
    return required(key, &json::is_string, "a string", out);
  }

  Result<void, Rejection> boolean(std::string_view key, bool& out) const {
    return required(key, &json::is_boolean, "a boolean", out);
  }

  // `options`: absent or null means every default.
  Result<void, Rejection> options(std::string_view key, TableOptions& out) const {
    auto found = member(key);
    if (!found) return std::move(found).error();
    const json* value = *found;
    out = TableOptions{};
    if (value == nullptr || value->is_null()) return {};
    if (!value->is_object()) {
      return reject(key, std::string("expected an object or null, found ") + value->type_name());
    }
    if (auto it = value->find("sheet"); it != value->end()) {
      // Only a JSON integer counts: 2.0 or 1e0 is written as a fraction, -1 is negative.
      if (!it->is_number_unsigned()) return reject(key, "`sheet` must be a non-negative integer");
      out.sheet = it->get<std::size_t>();
    }
    if (auto it = value->find("has_header"); it != value->end()) {
      if (it->is_boolean()) {
        out.has_header = it->get<bool>();
      } else if (!it->is_null()) {
        return reject(key, "`has_header` must be true, false or null");
      }
    }
    // A string names the encoding of a text input; whether it names one is the command's
    // check, so an unknown label is an invalid_input error and not a refusal.
    if (auto it = value->find("encoding"); it != value->end()) {
      if (it->is_string()) {
        out.encoding = it->get<std::string>();
      } else if (!it->is_null()) {
        return reject(key, "`encoding` must be a string or null");
      }
    }
    return {};
  }

  // `mapping`: an object; with `nullable`, null or absent gives no mapping.
  Result<void, Rejection> mapping(std::string_view key, bool nullable,
                                  std::optional<ColumnMapping>& out) const {
    auto found = member(key);
    if (!found) return std::move(found).error();
    const json* value = *found;
    out.reset();
    if (value == nullptr) {
      if (nullable) return {};
      return reject(key, "missing required key");
    }
    if (value->is_null() && nullable) return {};
    if (!value->is_object()) {
      return reject(key, std::string(nullable ? "expected an object or null, found "
                                              : "expected an object, found ") +
                             value->type_name());
    }
    ColumnMapping mapping;
    for (const auto& [column_text, field_value] : value->items()) {
      std::size_t column = 0;
      const char* first = column_text.data();
      const char* last = first + column_text.size();
      auto [end, ec] = std::from_chars(first, last, column);
      // from_chars takes no sign, so digits only; the whole key must be consumed.
      if (column_text.empty() || ec != std::errc() || end != last) {
        return reject(key, "column key \"" + column_text + "\" is not a decimal column index");
      }
      if (!field_value.is_string()) {
        return reject(key, "the field of column " + column_text + " must be a string, found " +
                               field_value.type_name());
      }
      auto field = parse_field(field_value.get_ref<const std::string&>());
      if (!field) {
        return reject(key, "\"" + field_value.get<std::string>() + "\" is not a contact field");
      }
      if (!mapping.emplace(column, *field).second) {
        return reject(key, "column " + std::to_string(column) + " is given twice");
      }
    }
    out = std::move(mapping);
    return {};
  }

 private:
  // A member that must be there and of the JSON type that `is` tests, named `kind` in the
  // rejection.
  template <class T>
  Result<void, Rejection> required(std::string_view key, bool (json::*is)() const noexcept,
                                   std::string_view kind, T& out) const {
    auto found = member(key);
    if (!found) return std::move(found).error();
    const json* value = *found;
    if (value == nullptr) return reject(key, "missing required key");
    if (!(value->*is)())
      return reject(key, "expected " + std::string(kind) + ", found " + value->type_name());
    out = value->get<T>();
    return {};
  }

  std::string command_;
  const ParsedArgs& args_;
};

// The argument object of `command`, read into a T by `read`; the first rejection is the answer.
template <class T, class Read>
Result<T, Rejection> decode(std::string_view json_text, std::string_view command, Read read) {
  auto parsed = parse_object(json_text, command);
  if (!parsed) return std::move(parsed).error();
  const Reader reader(command, *parsed);
  T args;
  if (auto read_all = read(reader, args); !read_all) return std::move(read_all).error();
  return args;
}

}  // namespace

Result<InspectArgs, Rejection> decode_inspect_args(std::string_view json_text) {
  return decode<InspectArgs>(json_text, "inspect_file",
                             [](const Reader& reader, InspectArgs& args) {
                               if (auto r = reader.string("path", args.path); !r) return r;
                               return reader.options("options", args.options);
                             });
}

Result<AnalyzeArgs, Rejection> decode_analyze_args(std::string_view json_text) {
  return decode<AnalyzeArgs>(json_text, "analyze_file",
                             [](const Reader& reader, AnalyzeArgs& args) {
                               std::optional<ColumnMapping> mapping;
                               if (auto r = reader.string("path", args.path); !r) return r;
                               if (auto r = reader.mapping("mapping", false, mapping); !r) return r;
                               args.mapping = std::move(*mapping);
                               return reader.options("options", args.options);
                             });
}

Result<ConvertArgs, Rejection> decode_convert_args(std::string_view json_text) {
  return decode<ConvertArgs>(
      json_text, "convert_and_save", [](const Reader& reader, ConvertArgs& args) {
        if (auto r = reader.string("path", args.path); !r) return r;
        if (auto r = reader.string("save_path", args.save_path); !r) return r;
        if (auto r = reader.mapping("mapping", true, args.mapping); !r) return r;
        if (auto r = reader.boolean("exclude_duplicates", args.exclude_duplicates); !r) return r;
        return reader.options("options", args.options);
      });
}

Result<TemplateArgs, Rejection> decode_template_args(std::string_view json_text) {
  return decode<TemplateArgs>(json_text, "save_template",
                              [](const Reader& reader, TemplateArgs& args) {
                                return reader.string("save_path", args.save_path);
                              });
}

Result<void, Rejection> check_no_args(std::string_view json_text) {
  auto parsed = parse_object(json_text, "open_project_site");
  if (!parsed) return std::move(parsed).error();
  return {};
}

Result<ColumnMapping, Rejection> decode_mapping_text(std::string_view json_text,
                                                     std::string_view argument,
                                                     std::string_view command) {
  auto parsed = parse_object(json_text, command, std::string(argument));
  if (!parsed) return std::move(parsed).error();
  Reader reader(command, *parsed);
  std::optional<ColumnMapping> mapping;
  if (auto read = reader.mapping(argument, false, mapping); !read) return std::move(read).error();
  return std::move(*mapping);
}

}  // namespace lumaro::commands
