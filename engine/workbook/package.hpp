// package: the parts of a ZIP workbook package, shared by the XLSX, XLSB and ODS readers.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "engine/error.hpp"
#include "engine/workbook/range_builder.hpp"
#include "engine/workbook/workbook.hpp"
#include "engine/workbook/xml_stream.hpp"
#include "engine/workbook/zip_reader.hpp"

namespace lumaro::workbook {

/// An ExcelRead error's description prefixed with "<format>: <part>: "; other kinds (the
/// limit errors) pass unchanged.
Error part_error(std::string_view format, std::string_view part, Error error);

/// The named part's member, ready to read; "part is missing" or the archive's failure to open
/// it come back through part_error.
Result<ZipMember> open_part(const ZipArchive& archive, std::string_view part,
                            std::string_view format);

/// Streams the named part through `handler`; failures come back through part_error.
Result<void> stream_xml_part(const ZipArchive& archive, std::string_view part, XmlHandler& handler,
                             std::string_view format);
/// The same for a member already opened and not yet read.
Result<void> stream_xml_member(ZipMember& member, std::string_view part, XmlHandler& handler,
                               std::string_view format);

/// One relationship of an OOXML package.
struct Relationship {
  std::string id;
  std::string type;    // the full type URI
  std::string target;  // already resolved to a part name (no leading "/")
};

/// The relationships of `source_part` (read from its "_rels/<name>.rels"); targets are
/// resolved against the source's folder, or from the root when they start with "/".
/// External targets are left out; a missing .rels part gives an empty list.
Result<std::vector<Relationship>> read_relationships(const ZipArchive& archive,
                                                     std::string_view source_part,
                                                     std::string_view format);

/// True when `type` is that relationship kind in the transitional or the strict namespace
/// (its last path segment, e.g. "worksheet" or "sharedStrings").
bool relationship_is(std::string_view type, std::string_view kind);

/// The parts an XLSX or XLSB workbook part names through its relationships.
struct PackageParts {
  struct Sheet {
    std::string name;
    std::string part;  // empty when its relationship is missing
  };
  std::vector<Sheet> sheets;
  std::string shared_strings;  // empty when there are none
  bool dates_from_1904 = false;
};

/// Gives each sheet, listed in workbook order as (name, relationship id), the target of its
/// relationship; the shared strings are the sharedStrings relationship's target, or
/// `usual_shared_strings` when no relationship names one and the archive holds that part.
PackageParts link_parts(const ZipArchive& archive,
                        std::vector<std::pair<std::string, std::string>> named_sheets,
                        const std::vector<Relationship>& relationships,
                        std::string_view usual_shared_strings);

/// An XLSX or XLSB workbook: the sheet lookup and the shared-string step are the same, and a
/// format gives how its sheet and shared-string parts are read.
class PackageWorkbook : public Workbook {
 public:
  /// `bytes` are the archive's, kept alive by the caller: a second reader of them reads the
  /// shared strings on another thread while this one reads the sheet.
  PackageWorkbook(std::string_view format, std::string_view bytes, ZipArchive archive,
                  PackageParts parts);

  const std::vector<std::string>& sheet_names() const final { return names_; }
  bool dates_from_1904() const final { return parts_.dates_from_1904; }
  Result<SparseRange> read_cells(std::size_t index, const RangeLimits& limits) final;

 protected:
  /// The cells of a sheet part that the archive holds; failures already through part_error.
  virtual Result<BuiltRange> read_sheet_part(const ZipArchive& archive, const std::string& part,
                                             const RangeLimits& limits) = 0;
  /// Fills every shared string the sheet uses from the part, `fill.finish()` included;
  /// failures already through part_error.
  virtual Result<void> read_shared_strings_part(const ZipArchive& archive, const std::string& part,
                                                SharedStringFill& fill, std::size_t max_chars) = 0;

 private:
  std::string_view format_;
  std::string_view bytes_;
  ZipArchive archive_;
  PackageParts parts_;
  std::vector<std::string> names_;
};

}  // namespace lumaro::workbook
