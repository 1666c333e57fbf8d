// package: the parts of a ZIP workbook package, shared by the XLSX, XLSB and ODS readers.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "engine/error.hpp"
#include "engine/workbook/xml_stream.hpp"
#include "engine/workbook/zip_reader.hpp"

namespace lumaro::workbook {

/// An ExcelRead error's description prefixed with "<format>: <part>: "; other kinds (the
/// limit errors) pass unchanged.
Error part_error(std::string_view format, std::string_view part, Error error);

/// Streams the named part through `handler`; failures come back through part_error.
Result<void> stream_xml_part(const ZipArchive& archive, std::string_view part,
                             XmlHandler& handler, std::string_view format);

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

}  // namespace lumaro::workbook
