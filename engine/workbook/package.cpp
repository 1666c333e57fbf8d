#include "engine/workbook/package.hpp"

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/cores.hpp"

namespace lumaro::workbook {
namespace {

constexpr std::string_view PACKAGE_RELS_NS =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// Joins a folder and a relative target, folding "." and ".." segments.
std::string resolve(std::string_view folder, std::string_view target) {
  std::string joined;
  if (!target.empty() && target.front() == '/') {
    joined = std::string(target.substr(1));
  } else {
    joined = std::string(folder) + std::string(target);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string_view seg(joined.data() + start, end - start);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.emplace_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back('/');
    out += p;
  }
  return out;
}

class RelsHandler final : public XmlHandler {
 public:
  RelsHandler(std::string folder, std::vector<Relationship>& out)
      : folder_(std::move(folder)), out_(out) {}
  void start(XmlStream&, const XmlName& name, const XmlAttributes& attributes) override {
    if (!name.is(PACKAGE_RELS_NS, "Relationship")) return;
    if (attributes.get("", "TargetMode").value_or("") == "External") return;
    Relationship rel;
    rel.id = std::string(attributes.get("", "Id").value_or(""));
    rel.type = std::string(attributes.get("", "Type").value_or(""));
    rel.target = resolve(folder_, attributes.get("", "Target").value_or(""));
    out_.push_back(std::move(rel));
  }
  void end(XmlStream&, const XmlName&) override {}
  void text(XmlStream&, std::string_view) override {}

 private:
  std::string folder_;
  std::vector<Relationship>& out_;
};

}  // namespace

Error part_error(std::string_view format, std::string_view part, Error error) {
  return std::move(error).in_format(format).in_part(part);
}

Result<ZipMember> open_part(const ZipArchive& archive, std::string_view part,
                            std::string_view format) {
  const auto index = archive.find(part);
  if (!index) return part_error(format, part, Error::excel_read("part is missing"));
  auto member = archive.open_member(*index);
  if (!member) return part_error(format, part, member.error());
  return member;
}

Result<void> stream_xml_part(const ZipArchive& archive, std::string_view part, XmlHandler& handler,
                             std::string_view format) {
  auto member = open_part(archive, part, format);
  if (!member) return member.error();
  return stream_xml_member(*member, part, handler, format);
}

Result<void> stream_xml_member(ZipMember& member, std::string_view part, XmlHandler& handler,
                               std::string_view format) {
  XmlStream xml(handler);
  while (!xml.done()) {
    auto chunk = member.next();
    if (!chunk) return part_error(format, part, chunk.error());
    auto fed = xml.feed(*chunk, chunk->empty());
    if (!fed) return part_error(format, part, fed.error());
  }
  if (auto rest = member.drain(); !rest) return part_error(format, part, rest.error());
  return {};
}

Result<std::vector<Relationship>> read_relationships(const ZipArchive& archive,
                                                     std::string_view source_part,
                                                     std::string_view format) {
  const auto slash = source_part.rfind('/');
  const std::string folder = slash == std::string_view::npos
                                 ? std::string()
                                 : std::string(source_part.substr(0, slash + 1));
  const std::string rels_part =
      folder + "_rels/" +
      std::string(source_part.substr(slash == std::string_view::npos ? 0 : slash + 1)) + ".rels";
  std::vector<Relationship> out;
  if (!archive.find(rels_part)) return out;
  RelsHandler handler(folder, out);
  auto ok = stream_xml_part(archive, rels_part, handler, format);
  if (!ok) return ok.error();
  return out;
}

bool relationship_is(std::string_view type, std::string_view kind) {
  const auto slash = type.rfind('/');
  if (slash == std::string_view::npos || type.substr(slash + 1) != kind) return false;
  const std::string_view base = type.substr(0, slash);
  return base == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
         base == "http://purl.oclc.org/ooxml/officeDocument/relationships";
}

PackageParts link_parts(const ZipArchive& archive,
                        std::vector<std::pair<std::string, std::string>> named_sheets,
                        const std::vector<Relationship>& relationships,
                        std::string_view usual_shared_strings) {
  PackageParts parts;
  for (auto& [name, id] : named_sheets) {
    PackageParts::Sheet sheet{std::move(name), {}};
    for (const auto& rel : relationships) {
      if (rel.id == id) sheet.part = rel.target;
    }
    parts.sheets.push_back(std::move(sheet));
  }
  for (const auto& rel : relationships) {
    if (relationship_is(rel.type, "sharedStrings")) parts.shared_strings = rel.target;
  }
  if (parts.shared_strings.empty() && archive.find(usual_shared_strings)) {
    parts.shared_strings = std::string(usual_shared_strings);
  }
  return parts;
}

PackageWorkbook::PackageWorkbook(std::string_view format, std::string_view bytes,
                                 ZipArchive archive, PackageParts parts)
    : format_(format), bytes_(bytes), archive_(std::move(archive)), parts_(std::move(parts)) {
  for (const auto& s : parts_.sheets) names_.push_back(s.name);
}

namespace {

// At most this much of a shared-string table is read ahead; a larger one is read after the
// sheet, for the strings its cells use only.
constexpr std::uint64_t MAX_READ_AHEAD_BYTES = 16u << 20;
// The second reader holds its own copy of the central directory: only a package of a
// workbook's usual size gets one.
constexpr std::uint64_t MAX_READ_AHEAD_ENTRIES = 1000;

// The shared-string table read on a thread of its own while the sheet is read. Its outcome
// is used only when it holds the whole table; anything else (a damaged part, a table too
// large) leaves the reading to the sheet's thread, which gives the usual result.
class ReadAhead {
 public:
  ReadAhead() : collected_(MAX_READ_AHEAD_BYTES) { collected_.stop = &stop_; }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { stop(); }

  template <class Read>
  void start(std::string_view bytes, Read read) {
    try {
      worker_ = std::thread([this, bytes, read] {
        auto archive = ZipArchive::open(bytes);
        if (!archive) return;
        archive->stop_when(&stop_);
        SharedStringFill fill(collected_);
        whole_ = read(*archive, fill) && !collected_.full && !stop_.load();
      });
    } catch (const std::system_error&) {
      // No thread to be had: the strings are read after the sheet, as on one core.
    }
  }
  // Ends the reading at its next chunk, if it still runs, and waits for it.
  void stop() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }
  // The whole table, once the thread has finished; nothing when it could not read it all.
  CollectedStrings* wait() {
    if (!worker_.joinable()) return nullptr;
    worker_.join();
    return whole_ ? &collected_ : nullptr;
  }

 private:
  std::atomic<bool> stop_{false};
  CollectedStrings collected_;
  bool whole_ = false;
  std::thread worker_;
};

// Fills the cells from a table read whole, each cell given its entry at once; false (the
// range as it was) when not every cell's entry was read ahead or their copies would take the
// range past its text budget, so that the table is read again in order, which tells why.
bool fill_from(BuiltRange& built, CollectedStrings& strings) {
  std::vector<std::uint32_t> uses(strings.texts.size(), 0);
  std::uint64_t bytes = 0;
  for (const SharedCell& cell : built.shared) {
    if (cell.index >= strings.texts.size()) return false;
    ++uses[cell.index];
    bytes += strings.texts[cell.index].size();
  }
  if (bytes > built.max_text_bytes - built.text_bytes) return false;
  built.text_bytes += bytes;
  // The last cell of an entry takes its text, the others a copy.
  for (const SharedCell& cell : built.shared) {
    std::string& text = strings.texts[cell.index];
    std::string& into = built.range.rows[cell.row][cell.position].value.text;
    if (--uses[cell.index] == 0) {
      into = std::move(text);
    } else {
      into = text;
    }
  }
  return true;
}

}  // namespace

Result<SparseRange> PackageWorkbook::read_cells(std::size_t index, const RangeLimits& limits) {
  if (index >= parts_.sheets.size()) return Error::no_such_sheet();
  const auto& sheet = parts_.sheets[index];
  if (sheet.part.empty() || !archive_.find(sheet.part)) {
    return Error::excel_read("sheet \"" + sheet.name + "\" has no part in the package")
        .in_format(format_);
  }
  const std::string& shared = parts_.shared_strings;
  const bool has_shared = !shared.empty() && archive_.find(shared).has_value();
  ReadAhead ahead;
  if (has_shared && usable_cores() > 1 && archive_.entries() <= MAX_READ_AHEAD_ENTRIES) {
    ahead.start(
        bytes_, [this, &shared, &limits](const ZipArchive& archive, SharedStringFill& fill) {
          return read_shared_strings_part(archive, shared, fill, limits.max_cell_chars).has_value();
        });
  }
  auto built = read_sheet_part(archive_, sheet.part, limits);
  if (!built) return built.error();
  if (built->shared.empty()) return std::move(built->range);
  if (!has_shared)
    return part_error(format_, sheet.part, SharedStringFill(*built).finish().error());
  if (CollectedStrings* strings = ahead.wait(); strings != nullptr && fill_from(*built, *strings)) {
    return std::move(built->range);
  }
  SharedStringFill again(*built);
  if (auto ok = read_shared_strings_part(archive_, shared, again, limits.max_cell_chars); !ok)
    return ok.error();
  return std::move(built->range);
}

}  // namespace lumaro::workbook
