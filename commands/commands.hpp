// commands: the five operations the interface can ask for, on decoded arguments.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include "commands/frame.hpp"
#include "commands/records.hpp"
#include "engine/convert.hpp"
#include "engine/error.hpp"
#include "engine/mapping.hpp"
#include "engine/table.hpp"

namespace lumaro::commands {

inline constexpr std::size_t PREVIEW_ROWS = 8;
inline constexpr std::size_t PREVIEW_CONTACTS = 8;
inline constexpr std::size_t CELL_TEXT_LIMIT = 255;
/// A column's sample and a warning's example value are cut to this many characters.
inline constexpr std::size_t SAMPLE_TEXT_LIMIT = 80;
inline constexpr std::size_t SPREADSHEET_ADVISORY_BYTES = 5'242'880;
inline constexpr std::size_t VCF_ADVISORY_BYTES = 2'097'152;

/// The project's web site, fixed when the program is built.
std::string_view project_site_url();

/// Opens an address in the user's default browser; each front end provides its own (the
/// window's shell, the command line's launcher).
class SiteOpener {
 public:
  virtual ~SiteOpener() = default;
  /// Calls `done` once, now or later from the caller's event loop, with whether the browser
  /// was started; why it was not is not reported.
  virtual void open(std::string_view url, std::function<void(bool launched)> done) = 0;
};

/// The file name without its last "." and what follows, plus ".vcf" or ".xlsx"; a name
/// whose last "." is its first character is kept whole (".hidden" gives ".hidden.vcf").
std::string suggested_name(std::string_view file_name, Direction direction);
/// Strictly more bytes than the advisory size of the input's kind.
bool size_exceeds_advisory(Direction direction, std::size_t size);
/// The save path's extension in ASCII lower case: after the last "." of its final
/// component; "" when there is none or the only "." starts the name.
std::string save_extension(std::string_view save_path);
/// Row numbers from the engine count the header row as row 1; when that row was generated,
/// every row number in the reply is lowered by one to be the file's own.
void lower_row_numbers(AnalyzeResult& result);

CmdResult<InspectResult> inspect_file(std::string_view path, const TableOptions& options);
CmdResult<InspectResult> inspect_selected(std::string_view file_name, std::string_view bytes,
                                          const TableOptions& options);

/// A vCard input is refused before any table is read.
CmdResult<AnalyzeResult> analyze_file(std::string_view path, const ColumnMapping& mapping,
                                      const TableOptions& options);
CmdResult<AnalyzeResult> analyze_selected(std::string_view file_name, std::string_view bytes,
                                          const ColumnMapping& mapping,
                                          const TableOptions& options);

/// `mapping` absent: the guessed one. The input is read before the save path is checked.
CmdResult<SaveResult> convert_and_save(std::string_view path, std::string_view save_path,
                                       const std::optional<ColumnMapping>& mapping,
                                       bool exclude_duplicates, const TableOptions& options);
/// The output for `save_path`, whose extension picks the format; nothing is written.
/// `input_read`, when given, is called once `bytes` are no longer read.
CmdResult<ConversionOutput> convert_selected(std::string_view file_name, std::string_view bytes,
                                             std::string_view save_path,
                                             const std::optional<ColumnMapping>& mapping,
                                             bool exclude_duplicates, const TableOptions& options,
                                             std::function<void()> input_read = {});

/// The path must end in ".xlsx" (any letter case).
CmdResult<SaveResult> save_template(std::string_view save_path);

/// Hands the project site to `opener`; `done` learns whether the browser was started.
void open_project_site(SiteOpener& opener, std::function<void(bool launched)> done);

}  // namespace lumaro::commands
