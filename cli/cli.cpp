/*
 * Runs one lumaro-cli command line and returns its exit status. dispatch_command answers help,
 * version and call itself; for the rest it finds the command's table row, lets parse_options fill
 * an Options with what that row accepts, and runs the cmd_ function. That function calls the
 * commands layer and prints either its JSON record or a summary. Usage errors travel up as values
 * and are worded in run(), while command failures are printed on the spot by report_failure. Text
 * from files or arguments passes through shown() before a summary or a message on err prints it.
 */
#include "cli/cli.hpp"

#include <spawn.h>
#include <sys/types.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "commands/dispatch.hpp"
#include "commands/frame.hpp"
#include "commands/records.hpp"
#include "engine/convert.hpp"
#include "engine/mapping.hpp"
#include "engine/table.hpp"
#include "engine/text/unicode.hpp"
#include "lumaro/version.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the opener
// inherits our environment.
extern char** environ;

namespace lumaro::cli {
namespace {

// Printed as it stands. Nothing ties it to the code, so a new option in apply_option or a new row
// in the command table has to be added here by hand.
constexpr std::string_view HELP =
    R"(lumaro-cli: contacts between spreadsheets (XLSX, XLS, CSV) and vCard 3.0 files.

Usage:
  lumaro-cli inspect FILE [--sheet N] [--header auto|yes|no] [--encoding LABEL] [--json]
  lumaro-cli analyze FILE [--mapping JSON] [--sheet N] [--header auto|yes|no]
                     [--encoding LABEL] [--json]
  lumaro-cli convert FILE... (-o OUT | --output-dir DIR) [--format vcf|xlsx|csv]
                     [--mapping JSON] [--exclude-duplicates] [--sheet N]
                     [--header auto|yes|no] [--encoding LABEL] [--json]
  lumaro-cli template OUT [--json]
  lumaro-cli call COMMAND ARGS_JSON
  lumaro-cli --help | --version

inspect   shows what a file holds: its columns and the guessed mapping, or its contacts.
analyze   checks a spreadsheet's rows under a mapping (the guessed one without --mapping):
          warnings and likely duplicates.
convert   converts each FILE: a spreadsheet to vCard, a vCard file to XLSX or CSV. With
          --output-dir every input gets its suggested name there; -o takes one input.
template  writes an empty XLSX template with the expected columns.
call      runs one command as the window does, e.g.
          lumaro-cli call inspect_file '{"path":"contacts.csv"}'
          and prints its JSON reply (exit 0), its error record (stdout, exit 1) or the
          rejection of undecodable arguments (stderr, exit 2).

Options:
  --sheet N              zero-based workbook sheet (default 0)
  --header auto|yes|no   whether the first row is a header (default auto)
  --encoding LABEL       the text encoding of a CSV or vCard input, e.g. windows-1252, koi8-r,
                         shift_jis (any WHATWG label); by default it is detected
  --mapping JSON         column index to field, e.g. '{"0":"full_name","2":"phone"}'; fields:
                         first_name middle_name last_name full_name phone extension email
                         organization title address birthday website note
  --exclude-duplicates   skip rows that repeat an earlier row exactly
  --format FMT           output format; by default the save name's extension decides, and a
                         vCard input becomes XLSX
  --json                 print the command's reply record instead of a summary

Exit status: 0 done, 1 a command failed, 2 a usage error.
)";

// A type of its own, apart from commands::CmdError, so that a mistyped command line (status 2) and
// a command that failed (status 1) cannot be mixed up on the way to run().
struct UsageError {
  std::string message;
};

// One struct serves all commands. Fields that a command does not accept keep their defaults,
// because apply_option refuses the option that would set them.
struct Options {
  // Kept for parse_mapping, which passes it on when it decodes the --mapping text.
  std::string command;
  std::vector<std::string> positional;
  // For these optionals, unset means the option was not given, which differs from an empty value.
  // OptionReader::take relies on that to notice a repeat.
  std::optional<std::string> output;
  std::optional<std::string> output_dir;
  std::optional<std::string> format;
  // The raw JSON. It is decoded by parse_mapping once the command runs, not during option parsing.
  std::optional<std::string> mapping_text;
  bool exclude_duplicates = false;
  bool json = false;
  bool help = false;
  TableOptions table;
};

// Which options a command accepts; any other is a usage error.
struct Accepts {
  bool table = false;
  bool mapping = false;
  bool convert = false;
};

using Parsed = Result<void, UsageError>;
// An exit status, or a usage error that the caller words with the pointer to --help.
using Status = Result<int, UsageError>;

// from_chars takes neither a sign nor spaces for an unsigned number, so "-1" and " 1" fail, and a
// number too large for size_t sets ec. Comparing end with the end of the text rejects "2x", where
// parsing stops after the 2.
Parsed parse_sheet(std::string_view text, std::size_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return UsageError{"--sheet takes a non-negative integer, not \"" + std::string(text) + "\""};
  }
  return {};
}

Parsed parse_header(const std::string& choice, TableOptions& out) {
  if (choice == "auto") {
    // An unset value stands for auto. Clearing it matters because --header may be repeated and the
    // last one wins: "--header yes --header auto" ends as auto.
    out.has_header.reset();
  } else if (choice == "yes") {
    out.has_header = true;
  } else if (choice == "no") {
    out.has_header = false;
  } else {
    return UsageError{"--header takes auto, yes or no, not \"" + choice + "\""};
  }
  return {};
}

// The option at args[at]: its name, a "--name=value" value, and the argument after it,
// which value() consumes by moving `at` on.
class OptionReader {
 public:
  // Holds references to the argument list and to the caller's loop index, so it must not outlive
  // either.
  OptionReader(const std::vector<std::string>& args, std::size_t& at) : args_(args), at_(at) {
    const std::string& arg = args[at];
    name_ = arg;
    // Only arguments that begin with "--" are split, and at the first "=", so a value may contain
    // more of them. "-o=x" stays whole and ends as an unknown option, while "--output=" has a
    // value that is present but empty.
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name_ = arg.substr(0, eq);
      inline_value_ = arg.substr(eq + 1);
    }
  }

  const std::string& name() const { return name_; }

  // Prefers the inline value; otherwise it moves the caller's index on, so it may be called only
  // once per option. The next argument is taken whatever it looks like: "-o --json" makes --json
  // the output name.
  Result<std::string, UsageError> value() {
    if (inline_value_) return *inline_value_;
    if (at_ + 1 >= args_.size()) return UsageError{name_ + " needs a value"};
    return args_[++at_];
  }

  // Rejects "--json=1" rather than ignoring the value. Repeating a flag has no further effect.
  Parsed flag(bool& target) const {
    if (inline_value_) return UsageError{name_ + " takes no value"};
    target = true;
    return {};
  }

  // A value option that may be given once.
  Parsed take(std::optional<std::string>& target) {
    auto v = value();
    if (!v) return std::move(v).error();
    if (target) return UsageError{name_ + " is given twice"};
    target = std::move(*v);
    return {};
  }

 private:
  const std::vector<std::string>& args_;
  std::size_t& at_;
  std::string name_;
  std::optional<std::string> inline_value_;
};

// One option into `out`, when the command accepts it.
Parsed apply_option(OptionReader& option, const std::string& command, Accepts accepts,
                    Options& out) {
  // Acceptance is tested together with the name, so an option meant for another command falls
  // through to the last line: "template --sheet 1" reports an unknown option --sheet for template.
  const std::string& name = option.name();
  if (name == "--json") return option.flag(out.json);
  if (name == "--help" || name == "-h") return option.flag(out.help);
  if (accepts.table && name == "--sheet") {
    auto v = option.value();
    if (!v) return std::move(v).error();
    return parse_sheet(*v, out.table.sheet);
  }
  if (accepts.table && name == "--header") {
    auto v = option.value();
    if (!v) return std::move(v).error();
    return parse_header(*v, out.table);
  }
  if (accepts.table && name == "--encoding") return option.take(out.table.encoding);
  if (accepts.mapping && name == "--mapping") return option.take(out.mapping_text);
  if (accepts.convert && (name == "-o" || name == "--output")) return option.take(out.output);
  if (accepts.convert && name == "--output-dir") return option.take(out.output_dir);
  if (accepts.convert && name == "--format") {
    // take() stores the text first and the check follows, so out.format is known to be set when it
    // is dereferenced.
    if (auto taken = option.take(out.format); !taken) return taken;
    if (*out.format != "vcf" && *out.format != "xlsx" && *out.format != "csv") {
      return UsageError{"--format takes vcf, xlsx or csv, not \"" + *out.format + "\""};
    }
    return {};
  }
  if (accepts.convert && name == "--exclude-duplicates") return option.flag(out.exclude_duplicates);
  return UsageError{"unknown option " + name + " for " + command};
}

// Arguments from `first` on: options the command accepts, and the rest, or all after "--",
// as positional arguments; "-" alone is positional.
Parsed parse_options(const std::string& command, const std::vector<std::string>& args,
                     std::size_t first, Accepts accepts, Options& out) {
  bool only_positional = false;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The order matters: the test for an empty argument comes before arg[0] is looked at. After
    // "--" everything is positional, a second "--" included.
    if (only_positional || arg.empty() || arg[0] != '-' || arg == "-") {
      out.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_positional = true;
      continue;
    }
    // The reader shares i. In "convert a.csv -o out.vcf" the option is found at 2, value() moves i
    // to 3, and the loop goes on at 4, so out.vcf is not taken for an input.
    OptionReader option(args, i);
    if (auto applied = apply_option(option, command, accepts, out); !applied) return applied;
  }
  return {};
}

// Has three outcomes: a usage error for bad JSON, success with an empty optional when --mapping is
// absent, and success with a mapping. Callers must test the outer result before they look at the
// inner one.
Result<std::optional<ColumnMapping>, UsageError> parse_mapping(const Options& options) {
  if (!options.mapping_text) return std::optional<ColumnMapping>{};
  auto decoded = commands::decode_mapping_text(*options.mapping_text, "--mapping", options.command);
  if (!decoded) return UsageError{std::move(decoded).error().text};
  return std::optional<ColumnMapping>(std::move(*decoded));
}

// ---- summaries ----

// A text from a file or a command line as a summary shows it: a control character (U+0000 to
// U+001F, U+007F and the C1 controls U+0080 to U+009F) becomes a visible escape, so a cell cannot
// move the cursor, retitle the terminal or hide what follows. Tab, line feed and carriage return
// show as \t, \n and \r, any other control as \u{XX}, its code point in hex; a stray byte 0x80
// to 0x9F, not UTF-8 but a control to an 8-bit terminal, as \x{XX}. The rest, backslashes
// included, is unchanged.
std::string shown(std::string_view raw) {
  constexpr const char* HEX = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size());
  // The loop has no step of its own: next_scalar moves next past one character, and at takes that
  // position at the end.
  for (std::size_t at = 0; at < raw.size();) {
    std::size_t next = at;
    const char32_t c = text::next_scalar(raw, next);
    const auto byte = static_cast<unsigned char>(raw[at]);
    // U+FFFD alone does not prove a bad byte, because a text may really contain that character, as
    // three bytes. Only a single byte in the C1 range counts: a lone 0x9B becomes \x{9b}, while a
    // lone 0xE9 is copied as it is.
    const bool stray_c1 = c == 0xFFFD && next == at + 1 && byte >= 0x80 && byte <= 0x9F;
    if (c == '\t' || c == '\n' || c == '\r') {
      out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || stray_c1) {
      const unsigned code = stray_c1 ? byte : static_cast<unsigned>(c);
      out += stray_c1 ? "\\x{" : "\\u{";
      out += HEX[code >> 4];
      out += HEX[code & 0xF];
      out += '}';
    } else {
      // Copies the source bytes instead of encoding c again, so malformed input outside the C1
      // range comes out byte for byte.
      out.append(raw.substr(at, next - at));
    }
    at = next;
  }
  return out;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const auto& item : items) {
    // The test is on the text so far, not on the position: empty items at the front add no
    // separator, while later ones do. An empty item between "a" and "b" leaves two separators in a
    // row.
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

std::string join_numbers(const std::vector<std::size_t>& numbers) {
  std::vector<std::string> items;
  for (auto n : numbers) items.push_back(std::to_string(n));
  return join(items, ", ");
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string preview_line(const PreviewContact& contact) {
  std::vector<std::string> parts;
  // Empty fields are dropped before joining, so no bare separators appear. "(no name)" is printed
  // only when all eight fields are empty; a contact with just a phone shows the phone.
  for (const auto* text : {&contact.name, &contact.phone, &contact.email, &contact.organization,
                           &contact.title, &contact.address, &contact.birthday, &contact.website}) {
    if (!text->empty()) parts.push_back(shown(*text));
  }
  return "  " + std::to_string(contact.row_number) + ". " +
         (parts.empty() ? std::string("(no name)") : join(parts, " | "));
}

void print_inspect(const commands::InspectResult& result, std::ostream& out) {
  out << "File: " << shown(result.file_name) << "\n";
  // The content is one of two records. get_if picks the spreadsheet, and std::get in the other
  // branch throws if a third kind is ever added without a branch here.
  if (const auto* sheet = std::get_if<commands::SpreadsheetInspect>(&result.content)) {
    out << "Kind: spreadsheet, converts to vCard\n";
    if (result.encoding && *result.encoding != "UTF-8")
      out << "Text encoding: " << *result.encoding << "\n";
    if (!sheet->sheets.empty()) {
      std::vector<std::string> sheets;
      for (const auto& name : sheet->sheets) sheets.push_back(shown(name));
      out << "Sheets: " << join(sheets, ", ") << " (reading sheet " << sheet->sheet << ")\n";
    }
    out << "Header row: " << (sheet->has_header ? "from the file" : "generated (the file has none)")
        << "\n";
    out << "Data rows: " << sheet->total_rows << "\n";
    out << "Columns:\n";
    for (std::size_t i = 0; i < sheet->headers.size(); ++i) {
      out << "  " << column_name(i) << "  " << shown(sheet->headers[i]);
      // The guessed mapping is sparse and keyed by zero-based column index, so a column without an
      // entry is one the guess leaves out.
      auto it = sheet->guessed_mapping.find(i);
      out << (it == sheet->guessed_mapping.end() ? std::string("  (not used)")
                                                 : "  -> " + std::string(field_name(it->second)))
          << "\n";
    }
  } else {
    const auto& vcf = std::get<commands::VcfInspect>(result.content);
    out << "Kind: vCard, converts to XLSX or CSV\n";
    if (result.encoding && *result.encoding != "UTF-8")
      out << "Text encoding: " << *result.encoding << "\n";
    out << "Contacts: " << vcf.total << "\n";
    for (const auto& contact : vcf.preview_contacts) out << preview_line(contact) << "\n";
    // The comparison also guards the subtraction below, which is unsigned and would wrap if the
    // preview were the longer.
    if (vcf.total > vcf.preview_contacts.size()) {
      out << "  ... and " << vcf.total - vcf.preview_contacts.size() << " more\n";
    }
  }
  out << "Suggested output: " << shown(result.suggested_name) << "\n";
  if (result.size_exceeds_advisory) {
    out << "Note: the file is larger than usual; checking and converting it may take a while.\n";
  }
}

void print_analysis(const commands::AnalyzeResult& result, std::ostream& out) {
  const auto& analysis = result.analysis;
  out << "Data rows: " << analysis.total_data_rows
      << ", contacts found: " << analysis.contacts_found << "\n";
  if (analysis.warnings.empty()) {
    out << "Warnings: none\n";
  } else {
    out << "Warnings:\n";
    for (const auto& warning : analysis.warnings) {
      out << "  [" << severity_name(warning.severity) << "] " << warning_kind_name(warning.kind);
      // A warning with a count of 0 is printed by kind alone, without "0 rows".
      if (warning.count > 0) out << ": " << plural(warning.count, "row", "rows");
      if (!warning.example_rows.empty())
        out << " (rows " << join_numbers(warning.example_rows) << ")";
      out << "\n";
    }
  }
  const auto& duplicates = result.duplicates;
  out << "Duplicate groups: " << duplicates.total_groups
      << ", rows in them: " << duplicates.total_duplicate_rows
      << ", exact repeats: " << duplicates.exact_repeats << "\n";
  for (const auto& group : duplicates.groups) {
    out << "  " << duplicate_reason_name(group.reason) << " \"" << shown(group.value) << "\": rows "
        << join_numbers(group.rows) << "\n";
  }
  if (duplicates.limited) {
    out << "  ... "
        << plural(duplicates.total_groups - duplicates.groups.size(), "more group", "more groups")
        << "\n";
  }
}

// Prints a command's failure the way the output mode asks; always EXIT_COMMAND_FAILED.
int report_failure(const commands::CmdError& error, const Options& options,
                   std::string_view subject, std::ostream& out, std::ostream& err) {
  // With --json the error record goes to out, where a success would have gone, so a script reads
  // one stream and tells the two apart by the exit status. The wording for people goes to err.
  if (options.json) {
    out << commands::to_json(error) << "\n";
  } else {
    err << "lumaro-cli: " << shown(subject) << ": " << shown(error.message) << " (" << error.code
        << ")\n";
  }
  return EXIT_COMMAND_FAILED;
}

// ---- the commands ----

Status cmd_inspect(const Options& options, std::ostream& out, std::ostream& err) {
  if (options.positional.size() != 1) return UsageError{"inspect takes one FILE"};
  const std::string& path = options.positional[0];
  auto result = commands::inspect_file(path, options.table);
  if (!result) return report_failure(result.error(), options, path, out, err);
  if (options.json) {
    out << commands::to_json(*result) << "\n";
  } else {
    print_inspect(*result, out);
  }
  return EXIT_OK;
}

Status cmd_analyze(const Options& options, std::ostream& out, std::ostream& err) {
  if (options.positional.size() != 1) return UsageError{"analyze takes one FILE"};
  const std::string& path = options.positional[0];
  // Decoded before the file is touched, so a malformed --mapping is a usage error even when the
  // file cannot be read.
  auto parsed = parse_mapping(options);
  if (!parsed) return std::move(parsed).error();
  auto mapping = std::move(*parsed);
  if (!mapping) {
    // Without a mapping, the one the reader guesses: what the window starts from too.
    auto inspected = commands::inspect_file(path, options.table);
    if (!inspected) return report_failure(inspected.error(), options, path, out, err);
    if (const auto* sheet = std::get_if<commands::SpreadsheetInspect>(&inspected->content)) {
      mapping = sheet->guessed_mapping;
    } else {
      // Nothing is guessed for a vCard file. analyze_file gets an empty mapping and its reply
      // decides what is reported.
      mapping = ColumnMapping{};
    }
  }
  auto result = commands::analyze_file(path, *mapping, options.table);
  if (!result) return report_failure(result.error(), options, path, out, err);
  if (options.json) {
    out << commands::to_json(*result) << "\n";
  } else {
    out << "File: " << shown(std::filesystem::path(path).filename().string()) << "\n";
    print_analysis(*result, out);
  }
  return EXIT_OK;
}

// The save path of one input in --output-dir: its suggested name, with --format's extension.
commands::CmdResult<std::string> output_in_directory(const std::string& input,
                                                     const Options& options) {
  auto read = commands::read_command_input(input);
  if (!read) return read.error();
  // The direction depends on the bytes as well as the name, which is why the input is read before
  // its save path can be named.
  auto direction = detect_direction(read->file_name, read->bytes);
  if (!direction) return direction.error();
  std::string name = commands::suggested_name(read->file_name, *direction);
  // Keeps the name up to and including its last dot: "contacts.xlsx" with format vcf gives
  // "contacts." and then "vcf". The suggested name needs a dot; without one, npos + 1 wraps to 0
  // and only the format would be left.
  if (options.format) name = name.substr(0, name.rfind('.') + 1) + *options.format;
  return (std::filesystem::path(*options.output_dir) / name).string();
}

// A missing output directory is made, as "mkdir -p" would.
commands::CmdResult<void> make_output_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Tests ec and not the return value, which is false for a directory that already exists, and
  // that is no failure here.
  if (ec) return commands::CmdError::io("cannot create directory " + dir + ": " + ec.message());
  return {};
}

// Works in stages: option checks, save paths, the output directory, then the conversions. All
// usage errors are returned before anything is written.
Status cmd_convert(const Options& options, std::ostream& out, std::ostream& err) {
  if (options.positional.empty()) return UsageError{"convert takes at least one FILE"};
  // The two are equal when both are given and when neither is, so one test refuses both cases.
  if (options.output.has_value() == options.output_dir.has_value()) {
    return UsageError{"convert takes either -o OUT or --output-dir DIR"};
  }
  if (options.output && options.positional.size() > 1) {
    return UsageError{"-o takes one input; use --output-dir DIR for several"};
  }
  // Applies to -o only, where the name is the user's own. With --output-dir the format replaces
  // the extension instead.
  if (options.output && options.format &&
      commands::save_extension(*options.output) != *options.format) {
    return UsageError{"--format " + *options.format + " does not match the output " +
                      *options.output};
  }
  auto parsed = parse_mapping(options);
  if (!parsed) return std::move(parsed).error();
  const auto mapping = std::move(*parsed);

  // Every save path first, so two inputs can never overwrite each other's output.
  std::vector<commands::CmdResult<std::string>> targets;
  // Maps each normalised save path to the input that claimed it first, so the error can name both
  // inputs.
  std::map<std::string, std::string> claimed;
  for (const auto& input : options.positional) {
    // A failed path is stored as well, so targets[i] always belongs to positional[i]. It is
    // reported in the conversion loop, and the other inputs still get their turn.
    targets.push_back(options.output ? commands::CmdResult<std::string>(*options.output)
                                     : output_in_directory(input, options));
    if (const auto& target = targets.back()) {
      // Normalising makes "out/./a.vcf" and "out/a.vcf" the same key. It works on the text alone,
      // so the outputs need not exist yet. A clash can arise from inputs such as a/list.csv and
      // b/list.csv, whose file names are equal.
      auto [it, fresh] =
          claimed.emplace(std::filesystem::path(*target).lexically_normal().string(), input);
      if (!fresh)
        return UsageError{input + " and " + it->second + " would both be written to " + *target};
    }
  }

  if (options.output_dir) {
    if (auto made = make_output_dir(*options.output_dir); !made) {
      return report_failure(made.error(), options, *options.output_dir, out, err);
    }
  }
  // Set on a failure and never reset by a later success. If the second of three inputs fails, the
  // other two are still written and the exit status is 1.
  int status = EXIT_OK;
  for (std::size_t i = 0; i < options.positional.size(); ++i) {
    const std::string& input = options.positional[i];
    if (!targets[i]) {
      status = report_failure(targets[i].error(), options, input, out, err);
      continue;
    }
    const std::string& target = *targets[i];
    auto result = commands::convert_and_save(input, target, mapping, options.exclude_duplicates,
                                             options.table);
    if (!result) {
      status = report_failure(result.error(), options, input, out, err);
      continue;
    }
    if (options.json) {
      // One record is printed per input, not a single array, and failures appear among them in
      // input order.
      out << commands::to_json(*result) << "\n";
    } else {
      out << shown(input) << " -> " << shown(result->saved_path) << ": "
          << plural(result->contact_count, "contact", "contacts") << " written\n";
    }
  }
  return status;
}

Status cmd_template(const Options& options, std::ostream& out, std::ostream& err) {
  if (options.positional.size() != 1) return UsageError{"template takes one OUT path"};
  auto result = commands::save_template(options.positional[0]);
  if (!result) return report_failure(result.error(), options, options.positional[0], out, err);
  if (options.json) {
    out << commands::to_json(*result) << "\n";
  } else {
    out << "Template written to " << shown(result->saved_path) << "\n";
  }
  return EXIT_OK;
}

// Hands the address to the desktop's opener program and does not wait for it.
class SpawnSiteOpener final : public commands::SiteOpener {
 public:
  void open(std::string_view url, std::function<void(bool)> done) override {
#ifdef __APPLE__
    const char* program = "open";
#else
    const char* program = "xdg-open";
#endif
    // A copy, because a string_view need not end in a null character and argv needs writable,
    // terminated text. It lives until the spawn call has returned.
    std::string address(url);
    char* argv[] = {const_cast<char*>(program), address.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks the program up in PATH and returns 0 or an error number. done runs before
    // open returns, and true means that the opener was started, not that a page was shown.
    done(::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0);
  }
};

Status cmd_call(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The count includes the word "call" itself. These arguments bypass parse_options, so JSON text
  // is never mistaken for an option and --json is not accepted here.
  if (args.size() != 3) return UsageError{"call takes COMMAND and ARGS_JSON"};
  SpawnSiteOpener opener;
  auto reply = commands::dispatch_now(args[1], args[2], opener);
  // No reply at all means that the name is unknown. The status is returned directly, not as a
  // UsageError, so run() adds no pointer to --help.
  if (!reply) {
    err << "lumaro-cli: unknown command " << shown(args[1]) << "\n";
    return EXIT_USAGE;
  }
  switch (reply->kind) {
    case commands::Reply::Kind::Resolved:
      out << reply->body << "\n";
      return EXIT_OK;
    case commands::Reply::Kind::CommandError:
      out << reply->body << "\n";
      return EXIT_COMMAND_FAILED;
    case commands::Reply::Kind::Rejected:
      err << reply->body << "\n";
      return EXIT_USAGE;
  }
  // Reached only if kind holds something other than the three values above; it gives every path a
  // return value.
  return EXIT_COMMAND_FAILED;
}

Status dispatch_command(const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err) {
  if (args.empty()) return UsageError{"no command given"};
  const std::string& command = args[0];
  // These words and "call" are matched before the table, so no command in it can bear one of their
  // names.
  if (command == "--help" || command == "-h" || command == "help") {
    out << HELP;
    return EXIT_OK;
  }
  if (command == "--version") {
    out << VERSION << "\n";
    return EXIT_OK;
  }
  if (command == "call") return cmd_call(args, out, err);

  using Command = Status (*)(const Options&, std::ostream&, std::ostream&);
  // A new command needs a row here. Accepts decides which options the parser lets through, so
  // cmd_template, with none set, sees only --json and its path.
  const struct {
    std::string_view name;
    Accepts accepts;
    Command run;
  } commands[] = {
      {"inspect", {.table = true}, cmd_inspect},
      {"analyze", {.table = true, .mapping = true}, cmd_analyze},
      {"convert", {.table = true, .mapping = true, .convert = true}, cmd_convert},
      {"template", {}, cmd_template},
  };
  for (const auto& c : commands) {
    if (c.name != command) continue;
    Options options;
    options.command = command;
    // Starts at 1 to skip the command's own name.
    if (auto parsed = parse_options(command, args, 1, c.accepts, options); !parsed)
      return parsed.error();
    // Tested after parsing but before the command counts its files: "inspect --help" needs no
    // FILE, while "inspect --help --bogus" is still a usage error.
    if (options.help) {
      out << HELP;
      return EXIT_OK;
    }
    return c.run(options, out, err);
  }
  return UsageError{"unknown command " + command};
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto status = dispatch_command(args, out, err);
  if (status) return *status;
  // The only place where a UsageError is printed. Its message can quote arguments, hence shown().
  err << "lumaro-cli: " << shown(status.error().message) << "\nTry 'lumaro-cli --help'.\n";
  return EXIT_USAGE;
}

}  // namespace lumaro::cli
