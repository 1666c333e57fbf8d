// The command layer's argument decoding on JSON text. Each decoder either rejects with a text
// naming its command, or gives the members the JSON holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "commands/args.hpp"
#include "fuzz/properties.hpp"

namespace {

using namespace lumaro;
using nlohmann::json;

// The JSON as a plain parser reads it; nothing when the text is no JSON object.
std::optional<json> object_of(std::string_view text) {
  // With exceptions off, bad JSON comes back as a discarded value instead of a throw. Text such as
  // [1] or null parses but is no object, so it gives nothing too.
  json parsed = json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

// Turns a rejection into a null pointer once its text is checked, so a caller's checks run on
// accepted input alone. The backticks are part of the search, so a text naming analyze_file does
// not pass for analyze.
template <class T>
const T* accepted(const Result<T, commands::Rejection>& decoded, std::string_view command) {
  if (!decoded) {
    const std::string& text = decoded.error().text;
    fuzz::require(text.find("`" + std::string(command) + "`") != std::string::npos,
                  "a rejection names its command", text);
    return nullptr;
  }
  // Points into the caller's result, which therefore has to outlive the pointer.
  return &*decoded;
}

void check_options(const json& object, const TableOptions& options) {
  const auto it = object.find("options");
  if (it == object.end() || it->is_null()) {
    fuzz::require(options.sheet == 0 && !options.has_header && !options.encoding,
                  "absent options are the defaults");
    return;
  }
  // find() on a JSON value that is no object returns end(), so without this check an options
  // string would pass below as an object with no members.
  fuzz::require(it->is_object(), "options were an object");
  const auto sheet = it->find("sheet");
  // The type is tested before the value because get would quietly turn 1.0 into 1. A null sheet
  // fails here, unlike a null has_header or encoding.
  fuzz::require(sheet == it->end()
                    ? options.sheet == 0
                    : sheet->is_number_unsigned() && sheet->get<std::size_t>() == options.sheet,
                "sheet is the JSON's non-negative integer");
  const auto header = it->find("has_header");
  if (header == it->end() || header->is_null()) {
    fuzz::require(!options.has_header, "a null has_header decides automatically");
  } else {
    // An empty optional does not equal false, so a JSON false has to arrive as a stored false.
    fuzz::require(header->is_boolean() && options.has_header == header->get<bool>(),
                  "has_header is the JSON's");
  }
  const auto encoding = it->find("encoding");
  if (encoding == it->end() || encoding->is_null()) {
    fuzz::require(!options.encoding, "a null encoding is detected");
  } else {
    fuzz::require(encoding->is_string() && options.encoding == encoding->get<std::string>(),
                  "encoding is the JSON's label, as given");
  }
}

// The sizes are compared because the loop looks up only the JSON's keys and would miss an extra
// column. Keys 1 and 01 are two members but one column, so a mapping that merged them fails on
// size.
void check_mapping(const json& value, const ColumnMapping& mapping) {
  fuzz::require(value.is_object() && value.size() == mapping.size(),
                "one mapping entry per member");
  for (const auto& [key, member] : value.items()) {
    // Keys are decimal digits ("01" is column 1); the field is one of the field names.
    fuzz::require(!key.empty() && key.find_first_not_of("0123456789") == std::string::npos,
                  "a mapping key is decimal digits", key);
    // stoull would stop at the x in 1x and take 1, which is why the digits are checked first.
    const auto it = mapping.find(std::stoull(key));
    fuzz::require(it != mapping.end(), "a member is a mapped column", key);
    fuzz::require(member.is_string() && parse_field(member.get<std::string>()) == it->second,
                  "a mapped field is the member's field");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto object = object_of(text);

  const auto inspect = commands::decode_inspect_args(text);
  if (const auto* args = accepted(inspect, "inspect_file")) {
    // require aborts when this is false, so the object is dereferenced below only where it exists.
    fuzz::require(object.has_value(), "only a JSON object is accepted", text);
    // at() throws where path is missing, and a number or null there compares unequal to the
    // string, so neither needs its own test.
    fuzz::require(object->at("path") == args->path, "path is the JSON's string");
    check_options(*object, args->options);
  }
  const auto analyze = commands::decode_analyze_args(text);
  if (const auto* args = accepted(analyze, "analyze_file")) {
    fuzz::require(object.has_value(), "only a JSON object is accepted", text);
    fuzz::require(object->at("path") == args->path, "path is the JSON's string");
    check_mapping(object->at("mapping"), args->mapping);
    check_options(*object, args->options);
  }
  const auto convert = commands::decode_convert_args(text);
  if (const auto* args = accepted(convert, "convert_and_save")) {
    fuzz::require(object.has_value(), "only a JSON object is accepted", text);
    fuzz::require(object->at("path") == args->path && object->at("save_path") == args->save_path,
                  "paths are the JSON's strings");
    fuzz::require(object->at("exclude_duplicates") == args->exclude_duplicates,
                  "exclude_duplicates is the JSON's");
    const auto mapping = object->find("mapping");
    // An absent or null mapping has to decode to no mapping, while an empty object has to give one
    // with no entries.
    if (mapping == object->end() || mapping->is_null()) {
      fuzz::require(!args->mapping, "a null mapping is no mapping");
    } else {
      fuzz::require(args->mapping.has_value(), "a mapping object is decoded");
      check_mapping(*mapping, *args->mapping);
    }
    check_options(*object, args->options);
  }
  const auto save = commands::decode_template_args(text);
  if (const auto* args = accepted(save, "save_template")) {
    fuzz::require(object.has_value() && object->at("save_path") == args->save_path,
                  "save_path is the JSON's");
  }
  if (const auto r = commands::check_no_args(text); !r) {
    fuzz::require(r.error().text.find("`open_project_site`") != std::string::npos,
                  "a rejection names its command", r.error().text);
  } else {
    fuzz::require(object.has_value(), "open_project_site takes only an object", text);
  }
  const auto mapping = commands::decode_mapping_text(text, "--mapping", "analyze");
  if (const auto* m = accepted(mapping, "analyze")) {
    // The text itself is the mapping here, not a member of an object. Text that is no JSON gives a
    // discarded value, which the object test in check_mapping refuses.
    const json value = json::parse(text.begin(), text.end(), nullptr, false);
    check_mapping(value, *m);
  }
  return 0;
}
