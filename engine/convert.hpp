// convert: one input file's bytes to one output file's bytes, in the direction its kind asks.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include "engine/cores.hpp"
#include "engine/error.hpp"
#include "engine/mapping.hpp"
#include "engine/rows.hpp"

namespace lumaro {

enum class Direction { SpreadsheetToVcf, VcfToXlsx };

/// "spreadsheet_to_vcf" or "vcf_to_xlsx".
std::string_view direction_name(Direction direction);

/// What the user chose for a spreadsheet input.
struct ConvertSettings {
  std::optional<ColumnMapping> mapping;  // absent: the guessed mapping; empty: no column used
  bool exclude_duplicates = false;       // drop data rows that repeat an earlier row exactly
  std::optional<std::string> encoding;   // canonical name a text input is read in; absent: detected
  // Called once the conversion holds all it needs of the input in its own memory: the bytes
  // are not read after it, so the caller may release them.
  std::function<void()> input_read;
};

struct ConversionOutput {
  std::string bytes;
  std::string file_extension;  // "vcf", "csv" or "xlsx", without the dot
  std::size_t contact_count = 0;
  // What the conversion read, released beside whatever the caller does with the bytes.
  BackgroundRelease input_release;
};

/// The vCard text of `rows` (the header row first) under `mapping`: one card for each data row
/// whose contact is not empty, in table order; `written` is set to their count. A large table
/// is mapped in pieces on up to `threads` threads, and the text is the same on any count.
std::string rows_to_vcf(std::span<const Row> rows, const ColumnMapping& mapping,
                        DateSerials serials, std::size_t threads, std::size_t& written);

/// By the extension of `name` (the last path component): xlsx, xls and csv are spreadsheets
/// and vcf is vCard, whatever the bytes hold; any other name is vCard when the text holds
/// "BEGIN:VCARD" in any case (read in `encoding`, a canonical name, when given), else
/// UnsupportedFormat with the lower-cased extension.
Result<Direction> detect_direction(std::string_view name, std::string_view bytes,
                                   std::optional<std::string_view> encoding = {});

/// A spreadsheet becomes vCard text (settings, sheet and has_header apply); a vCard file
/// becomes XLSX, or CSV when `output_csv` is set. No contact gives EmptyResult; reader and
/// writer errors come back unchanged.
Result<ConversionOutput> convert_with_settings(std::string_view name, std::string_view bytes,
                                               const ConvertSettings& settings, std::size_t sheet,
                                               std::optional<bool> has_header, bool output_csv);

}  // namespace lumaro
