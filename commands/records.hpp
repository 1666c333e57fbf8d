// records: the replies of the commands and their compact JSON, members in a fixed order.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include "commands/frame.hpp"
#include "engine/analysis.hpp"
#include "engine/convert.hpp"
#include "engine/duplicates.hpp"
#include "engine/mapping.hpp"
#include "engine/rows.hpp"
#include "engine/table.hpp"

namespace lumaro::commands {

struct SpreadsheetInspect {
  bool has_header = false;          // the header row came from the file
  std::size_t sheet = 0;            // the requested index, sent back unchanged
  std::vector<std::string> sheets;  // empty for CSV
  std::vector<std::string> headers;
  std::vector<Row> preview_rows;  // at most 8; a short row stays short
  std::size_t total_rows = 0;     // data rows, the header row not counted
  ColumnMapping guessed_mapping;
  std::vector<ColumnStats> columns;  // one per header, over every data row; samples are cut
};

struct VcfInspect {
  std::size_t total = 0;
  std::vector<PreviewContact> preview_contacts;  // at most 8, numbered from 1
};

struct InspectResult {
  std::string file_name;
  Direction direction = Direction::SpreadsheetToVcf;
  std::string suggested_name;
  bool size_exceeds_advisory = false;
  std::optional<std::string> encoding;  // a text file's, by canonical name; null for workbooks
  std::variant<SpreadsheetInspect, VcfInspect> content;  // the other member is sent as null
};

struct AnalyzeResult {
  SpreadsheetAnalysis analysis;
  DuplicateReport duplicates;
};

struct SaveResult {
  std::string saved_path;  // exactly the save path received
  std::size_t contact_count = 0;
};

// Compact JSON; text that is not valid UTF-8 has each bad byte replaced by U+FFFD.
std::string to_json(const CmdError& error);
std::string to_json(const InspectResult& result);
std::string to_json(const AnalyzeResult& result);
std::string to_json(const SaveResult& result);
std::string to_json(const SpreadsheetAnalysis& analysis);
std::string to_json(const DuplicateReport& report);

}  // namespace lumaro::commands
